#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QAction>

#include "shell/application.h"
#include "shell/device_window_frames.h"
#include "shell/main_window.h"
#include "shell/mdi_child_window.h"
#include "shell/modbus_send_window.h"
#include "shell/report_tools.h"
#include "support/temp_settings.h"

namespace {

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

        window.COMHandSend->trigger();
        MdiChildWindow *child = window.FindMDIChildByTag(MdiChildTag::ManualSendWindow);
        ASSERT_NE(qobject_cast<TModbusSend *>(child), nullptr);
        window.COMHandSend->trigger();
        EXPECT_EQ(window.FindMDIChildByTag(MdiChildTag::ManualSendWindow), child) << "one window per tag";
    }
    EXPECT_EQ(GlobalTools(), nullptr);
    EXPECT_FALSE(ComPortFrameRegistered());
}
