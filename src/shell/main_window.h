#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSize>

#include "platform/settings_file.h"
#include "shell/mdi_image_list.h"

class GlyphStatusPane;
class MdiChildWindow;
class PortSharingServer;
class QAction;
class QCloseEvent;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QShowEvent;
class QStatusBar;
class QTimer;

// The main window: the MDI frame of every other window of the program, with
// the main menu, the status bar (state glyph and caption, version) and the
// busy animation. Other code reaches it through the UI services, not through
// its controls.
//
// Child windows are made by factories registered per tag; a menu command
// whose window has no factory yet is disabled.
class TMDIFrame : public QMainWindow
{
    Q_OBJECT

public:
    using ChildFactory = std::function<MdiChildWindow *()>;

    // Builds the window and shows the ready status, then runs FormCreate.
    // The server, when given, is started and stopped by the window; it must
    // outlive it.
    explicit TMDIFrame(PortSharingServer *pipeServer = nullptr, QWidget *parent = nullptr);
    ~TMDIFrame() override;

    // Start-up work: the visual-type indexes, then the port-sharing server.
    void FormCreate();

    // Child windows.
    void SetChildFactory(int tag, ChildFactory factory);
    // Whether a child with the tag can be opened at all.
    bool HasChildFactory(int tag) const;
    // The existing child with the tag brought to the front (maximised when
    // minimised), or a new one from the tag's factory (maximised when no child
    // was current). Null when the tag has no factory.
    MdiChildWindow *OpenOrActivateChild(int tag, bool reuse);
    // The current child window: the one the user works in, also while a
    // message box or the cancel form is the active window. Null when none.
    MdiChildWindow *GetActiveMDIChild() const;
    // The first child with the tag in the order the children were opened, or null.
    MdiChildWindow *FindMDIChildByTag(int tag) const;
    bool HasMDIChildWithTag(int tag) const;
    QMdiArea *MdiArea() const { return MdiClient; }

    // The about box; "Инфо" is disabled until one is set.
    void SetAboutHandler(std::function<void()> handler);
    // The help file that "Помощь" opens.
    void SetHelpFilePath(const QString &path);
    QString HelpFilePath() const { return helpFilePath_; }
    static QString DefaultHelpFilePath();

    // Status pane.
    void SetBusy(bool start, const std::optional<std::string> &text);
    void ShowReadyStatus(bool ready, const std::optional<std::string> &text);
    void ShowErrorStatus(const std::string &text);
    void WMStatusText(const std::string &text);
    void WMBusy(bool start, const std::optional<std::string> &text) { SetBusy(start, text); }
    void WMBusyFrame(int imageIndex);
    bool IsBusy() const;

    // The window closed to the user for a long operation, and opened again.
    // Disabling takes the keyboard focus from the child window the user
    // works in, and the window system's reactivation afterwards would give
    // it to whichever child comes first; the child and its focused control
    // are therefore brought back, in front, when the window opens again.
    void DisableForOperation(bool disable);

    // Menu handlers.
    void DeviceMenuClick();
    void DeviceDataMenuItemClick();
    void COMHandSendClick();
    void ExitMenuClick();
    void N2Click();
    void InfoClick();

    // The settings store of the whole program.
    platform::SettingsFile *MainRegistry;

    // Controls, named as the program's other parts and the tests know them.
    QMenuBar *MainMenu1;
    QMenu *FileMenu;
    QMenu *HelpMenu;
    QAction *DeviceMenu;
    QAction *DeviceDataMenuItem;
    QAction *COMHandSend;
    QAction *N3;
    QAction *ExitMenu;
    QAction *Help;
    QAction *N4;
    QStatusBar *RzStatusBar1;
    GlyphStatusPane *MainGlyphStatus;
    QLabel *RzVersionInfoStatus1;
    QMdiArea *MdiClient;
    QTimer *BusyTimer;
    // Image index of the next busy frame, 9 to 12.
    int BusyFrameIndex = MdiImageList::kBusyFirst;

    // The busy glyph changes at least this often.
    static constexpr int kBusyFrameMs = 200;
    // How long the port-sharing server may take to stop when the window closes.
    static constexpr unsigned kPipeServerStopMs = 3500;
    // The size the window opens at: the device window shows its widest page
    // whole beside the device tree. On a screen with less free room the
    // window takes what there is, and the child windows scroll.
    static constexpr QSize kPreferredSize{1380, 860};
    static constexpr QSize kSmallestSize{640, 480};
    static QSize InitialSize(const QSize &available);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildMenu();
    void BuildStatusBar();
    void BusyAnimationStep();
    void UpdateCommandStates();
    void SubWindowActivated(QMdiSubWindow *window);
    void MergeMenus(MdiChildWindow *child);
    void UnmergeMenus();

    PortSharingServer *pipeServer_;
    std::map<int, ChildFactory> factories_;
    std::function<void()> aboutHandler_;
    QString helpFilePath_;
    QPointer<MdiChildWindow> currentChild_;
    QList<QPointer<QAction>> mergedMenuActions_;
    bool shownOnce_ = false;
    // Where the user worked when the window was disabled.
    QPointer<MdiChildWindow> childBeforeDisable_;
    QPointer<QWidget> focusBeforeDisable_;
};
