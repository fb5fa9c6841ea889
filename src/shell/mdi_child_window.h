#pragma once

#include <QList>
#include <QWidget>

class QCloseEvent;
class QMenu;

// Tags of the main window's child windows; each tag has at most one window.
namespace MdiChildTag {
inline constexpr int DeviceWindow = 1;
inline constexpr int DataWindow = 2;
inline constexpr int ManualSendWindow = 3;
inline constexpr int ProfileChartWindow = 4;
} // namespace MdiChildTag

// A child window of the main window's MDI area. The main window finds it by
// its tag, merges its menus into the main menu while it is the current child,
// asks it before it closes and tells it when it becomes the current child and
// when another child does.
// Closed through CloseWindow, it frees itself with its MDI frame. Handlers of the shell's synchronous notices
// (a found device, the removal of the current device) are virtual here so
// that the main window and the UI services can reach them without knowing
// the window's class.
class MdiChildWindow : public QWidget
{
    Q_OBJECT

public:
    explicit MdiChildWindow(QWidget *parent = nullptr);

    int Tag() const { return tag_; }
    // Closes the window with its MDI frame (asking FormCloseQuery first).
    bool CloseWindow();
    void SetTag(int tag) { tag_ = tag; }

    // Menus shown in the main menu (before "Помощь") while this window is the
    // current child, in order.
    virtual QList<QMenu *> MergedMenus() const { return {}; }
    // Asked before the window closes; false keeps it open.
    virtual bool FormCloseQuery() { return true; }
    // This window became the current child window, after the one before it
    // heard FormDeactivate. Coming back from a message box or a window
    // outside the main window does not count: the window never left.
    virtual void FormActivate() {}
    // Another child window became the current one. A message box or a
    // window outside the main window becoming active does not count.
    virtual void FormDeactivate() {}
    // A search added the device at this index of the device list; the
    // answer goes back to the searching worker.
    virtual int WMAddDeviceNode(int deviceIndex);
    // Remove the current device's node and the device.
    virtual void WMDeleteCurrentDevice() {}

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    int tag_ = 0;
};
