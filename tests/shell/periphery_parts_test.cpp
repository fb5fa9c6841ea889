/*
 * Checks that the default application parts switch on their menu items, create a hidden
 * GlobalTools and register the COM-port option frame, and that all of this is gone once the
 * Application has been destroyed. The second test adds the device-window parts, selects the first
 * port node and expects that frame in front, bound to connection 0. A rescan then deletes the port
 * objects, and the frame's error page must already have stopped reading. Both tests set
 * XDG_DATA_HOME to a folder inside the temporary settings directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QAction>
#include <QTreeWidget>

#include "shell/application.h"
#include "shell/com_port_option_frame.h"
#include "shell/device_window.h"
#include "shell/device_window_parts.h"
#include "shell/device_window_frames.h"
#include "shell/main_window.h"
#include "shell/mdi_child_window.h"
#include "shell/modbus_send_window.h"
#include "shell/report_tools.h"
#include "shell/show_error_frame.h"
#include "support/event_waits.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "support/temp_settings.h"
#include "transport/com_manager.h"
#include "transport/global_connections.h"

namespace {

// Scans every registered frame kind for the one named TComPortOptionFrame1 that is shown for port
// nodes; the first test calls it both during and after the Application's lifetime.
bool ComPortFrameRegistered()
{
    const auto kinds = RegisteredDeviceWindowFrames();
    return std::any_of(kinds.begin(), kinds.end(), [](const DeviceWindowFrameKind &kind) {
        return kind.InstanceName == "TComPortOptionFrame1" && kind.ShownFor == DeviceWindowNode::PortNode;
    });
}

class PeripheryPartsTest : public TempSettingsTest
{
protected:
    // Qt's data locations follow XDG_DATA_HOME, so what the application stores there lands under
    // the temporary settings directory; the destructor removes the variable so it cannot leak into
    // later tests.
    PeripheryPartsTest() { setenv("XDG_DATA_HOME", (settings.Directory() + "/data").c_str(), 1); }
    ~PeripheryPartsTest() override { unsetenv("XDG_DATA_HOME"); }
};

} // namespace

TEST_F(PeripheryPartsTest, TheProgramsPartsEnableTheirMenuItemsAndBuildTheirForms)
{
    {
        Application application(DefaultApplicationParts());
        TMDIFrame &window = application.MainWindow();
        EXPECT_TRUE(window.N4->isEnabled()) << "the about box";
        EXPECT_TRUE(window.COMHandSend->isEnabled()) << "the manual send window";
        ASSERT_NE(GlobalTools(), nullptr);
        EXPECT_FALSE(GlobalTools()->isVisible());
        EXPECT_TRUE(ComPortFrameRegistered());

        // The second trigger must activate the existing child, so the same pointer comes back for
        // the tag.
        window.COMHandSend->trigger();
        MdiChildWindow *child = window.FindMDIChildByTag(MdiChildTag::ManualSendWindow);
        ASSERT_NE(qobject_cast<TModbusSend *>(child), nullptr);
        window.COMHandSend->trigger();
        EXPECT_EQ(window.FindMDIChildByTag(MdiChildTag::ManualSendWindow), child) << "one window per tag";
    }
    // The Application was destroyed at the closing brace, so the parts must have cleared
    // GlobalTools and unregistered their frame kind.
    EXPECT_EQ(GlobalTools(), nullptr);
    EXPECT_FALSE(ComPortFrameRegistered());
}

TEST_F(PeripheryPartsTest, APortNodeShowsItsFrameAndARescanHaltsItsErrorPage)
{
    using namespace std::chrono_literals;
    SimulatedComPort com2{2};
    {
        ApplicationParts parts = DefaultApplicationParts();
        AddDeviceWindowParts(parts);
        Application application(std::move(parts));
        application.Show();
        auto *window = static_cast<TDeviceForm *>(
            application.MainWindow().FindMDIChildByTag(MdiChildTag::DeviceWindow));
        ASSERT_NE(window, nullptr);
        auto *frame = static_cast<TTComPortOptionFrame *>(window->Frame("TComPortOptionFrame1"));
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(ComManager.Count(), 1);

        // With com2 as the only simulated port, ComManager holds one connection, and child 0 of
        // the first root is that port's node.
        window->DeviceTreeView->setCurrentItem(window->DeviceTreeView->topLevelItem(0)->child(0));
        PumpEventsFor(20ms);
        EXPECT_EQ(window->FrontFrame(), frame);
        EXPECT_EQ(frame->Connection(), ComManager.GetConnection(0));
        frame->ShowErrorFrame1->StartReading();

        // The rescan deletes the port objects: the error page has stopped
        // and let go of the old counters first.
        window->RescanComPortsMenuClick();
        PumpEventsFor(20ms);
        EXPECT_FALSE(frame->ShowErrorFrame1->IsReading());
        // Unbound, or bound again to a port object of the new list.
        if (frame->Connection() != nullptr)
            EXPECT_EQ(frame->Connection(), ComManager.GetConnection(0));
        else
            EXPECT_EQ(frame->ShowErrorFrame1->Collection(), nullptr);
        PumpEventsFor(1000ms); // a refresh that ran now would read freed counters
    }
    // Empties the global connection list after the Application is gone, so no later test finds
    // this test's port objects.
    ComManager.Clear();
}
