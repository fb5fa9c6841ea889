#pragma once

// The device window: the child window of tag 1, "Устройства", that the
// main window opens when it is first shown. On the left the device tree
// (ports and found devices, built through DeviceTreeFiller); on the right a
// pane of frames of which one is in front, chosen by the selected node (see
// device_window_frames.h). Its menus "Операции" and "Опции" join the main
// menu while it is the current child; its toolbar carries the COM rescan and
// the searches.
//
// Leaving the frame in front (another node, another child window becoming
// current, closing) and every command that needs the lines first stops the
// periodic work of every frame (StopAllFrames).

#include <cstdint>
#include <string>
#include <vector>

#include <QList>
#include <QTimer>

#include "shell/device_window_frames.h"
#include "shell/mdi_child_window.h"
#include "shell/search_commands.h"

class QAction;
class QMenu;
class QScrollArea;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMDIFrame;
class TTComPortRootOptionFrame;

class TDeviceForm : public MdiChildWindow
{
    Q_OBJECT

public:
    explicit TDeviceForm(QWidget *parent = nullptr);
    ~TDeviceForm() override;

    // ---- Frames ----

    // Every frame of the pane hidden.
    virtual void HideAllFrames();
    // The frame of the device's code comes forward bound to the device at
    // this index of GlobalDeviceManager; CurrentDevice := index. No frame
    // for the code: the pane stays empty.
    virtual void ShowDeviceFrame(int deviceIndex);
    // The stop hook of every frame, in registration order; each returns
    // when the frame's workers have ended. True.
    bool StopAllFrames();
    // The frame of that instance name, built now when it was not yet; null
    // when no such kind is registered or its factory built none.
    QWidget *Frame(const std::string &instanceName);
    // The frame in front; null when the pane is empty.
    QWidget *FrontFrame() const;

    // ---- Handlers ----

    void FormCreate();
    // The tree's selection changes to the node (none: no selection).
    void DeviceTreeViewChanging(QTreeWidgetItem *node);
    void RescanComPortsMenuClick();
    void RzToolButton1Click();
    void SyncTimeActionExecute();
    void SinkAddressClick();
    void N6Click();
    void AllowUseNetPortActionExecute();
    void JornalWindowOptionMenuItemClick();
    void FindNetPortActionExecute();
    // The searches; the menu's ones stop the frames first.
    void FindDevicesActionExecute();
    void FindOneDeviceActionExecute();
    void Action1Execute();
    void FindNetDeviceActionExecute();

    // ---- Notices ----

    // Shows the frame of the device node.
    void WMShowDeviceFrame(QTreeWidgetItem *node);
    void WMDeleteCurrentDevice() override;
    int WMAddDeviceNode(int deviceIndex) override;
    // The found-device callback of the searches (from the search worker):
    // the current child window adds the device's node.
    static int NotifyDeviceFound(int deviceIndex);

    // ---- MDI child ----

    QList<QMenu *> MergedMenus() const override;
    bool FormCloseQuery() override;
    void FormDeactivate() override;

    // The searches and their worker (SearchThread).
    TDeviceSearchCommands Searches;

    // Controls, named as the other parts and the tests know them.
    QToolBar *sToolBar1;
    QToolButton *FindCOMToolButton;
    QAction *ToolButton1;
    QToolButton *FindDeviceToolButton;
    QToolButton *FindDeviceByAddressToolButton;
    QSplitter *RzSplitter1;
    // Holds the splitter: scrolls where the window is smaller than it needs.
    QScrollArea *SplitterScroll;
    QTreeWidget *DeviceTreeView;
    QWidget *FramePane;
    TTComPortRootOptionFrame *ComPortRootOptionFrame;

    QMenu *OperationsMenu;
    QMenu *OptionsMenu;
    QAction *RescanComPortsMenu;
    QAction *N1;
    QAction *N2;
    QAction *MODBAS1;
    QAction *N4;
    QAction *N5;
    QAction *SinkAddress;
    QAction *N6;
    QAction *N3;
    QAction *JornalWindowOptionMenuItem;

    QAction *FindDevicesAction;
    QAction *FindCOMAction;
    QAction *FindOneDeviceAction;
    QAction *FindNetPortAction;
    QAction *FindNetDeviceAction;
    QAction *AllowUseNetPortAction;
    QAction *SpeedFindOnlyOneDeviceAction;
    QAction *CircularFixDataAction;
    QAction *SyncTimeAction;

    // Texts of the window.
    static constexpr const char *kCaption = "Устройства";
    static constexpr const char *kTcpIpRefusedText = "Для TCPIP соединения функция не поддерживается";
    static constexpr const char *kNoConnectionText = "Не найдено соединение";
    static constexpr const char *kChooseComPortText = "Выбирите Сом порт";
    static constexpr const char *kChooseDeviceText = "Выбирите устройство";
    static constexpr const char *kNoProfilesText = "Устройство не поддерживает журнал профилей";
    static constexpr int kInitialWidth = 782;
    static constexpr int kInitialHeight = 515;
    // Share of the width the tree takes, in percent.
    static constexpr int kTreePercent = 17;
    // How long the network-port server may take to stop.
    static constexpr unsigned kPipeServerStopMs = 3500;
    // How long a rescan or the removal of the network ports waits for
    // readers that outlived their stop (their waits are bounded and see the
    // stop flags) before it gives up and tells the user.
    unsigned PortUsersWaitMs = 9800;

private:
    // A registered kind and its frame once built (Widget null before).
    struct BuiltFrame
    {
        DeviceWindowFrameKind Kind;
        DeviceWindowFrame Frame;
        bool Failed = false; // the factory built no frame
    };

    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    // Widens the tree pane, and keeps it at least so wide, that no root
    // caption is cut.
    void FitTreePaneToRoots();
    void BuildFrames();
    void ShowFrame(QWidget *frame);
    // The frame pane is kept at least as wide as the frame in front needs:
    // the tree pane gives way down to its own minimum. A frame's need can
    // grow when one of its pages comes forward or fills, which its page
    // controls do not always pass up to the splitter; its widgets' layout
    // requests are watched.
    void FitFramePaneToFrame();
    void WatchFrameLayout(QWidget *frame);
    void ScheduleFramePaneFit();
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The slot with its frame built on first use; null when there is none.
    BuiltFrame *Built(BuiltFrame &slot);
    BuiltFrame *FrameFor(DeviceWindowNode node);
    BuiltFrame *DeviceFrameFor(std::uint64_t deviceCode);
    TMDIFrame *MainFrame() const;

    std::vector<BuiltFrame> frames_;
    // Counts selection changes; a deferred frame show runs only for the
    // selection it was made for.
    std::uint64_t selectionGeneration_ = 0;
    // The pending fit of the frame pane, and the context of the signals that
    // ask for one: it goes with this window's own part, before the frames
    // (which pump events while they stop) are deleted with the children.
    QTimer framePaneFit_;
};

// The device window while one exists; null otherwise.
extern TDeviceForm *DeviceForm;
