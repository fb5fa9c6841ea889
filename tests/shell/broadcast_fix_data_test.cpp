// "Фиксация данных" runs on a worker behind the cancel form, and "Стоп"
// ends it even while a busy port keeps each step waiting.

#include "shell/broadcast_fix_data.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class BroadcastFixDataTest : public TempSettingsTest
{
protected:
    BroadcastFixDataTest() { com.SetPortNumber(3); }

    SimulatedComPort line{3, {{.Address = 7, .Baud = 9600}}};
    zvkTCOMConnection com;
    ScriptedUiServices ui;
    ScopedUiServices install{ui};
};

} // namespace

TEST_F(BroadcastFixDataTest, RunsBehindTheCancelFormAndReachesEverySpeed)
{
    // Kept open, the port keeps each step's speed for the simulator to see.
    ASSERT_TRUE(com.OpenGlobal(1, nullptr));
    ASSERT_TRUE(RunCircularFixData(&com));
    com.ForceClose();

    std::vector<std::uint32_t> speeds;
    for (const auto &frame : line.Line().ReceivedFrames())
        speeds.push_back(frame.Baud);
    EXPECT_EQ(speeds, (std::vector<std::uint32_t>{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}));
    EXPECT_EQ(ui.ArgumentsOf("ShowCancelForm"), (std::vector<std::string>{"1", "0"}));
    EXPECT_FALSE(ui.IsMainWindowDisabled());
}

TEST_F(BroadcastFixDataTest, StopEndsItWhileTheLineIsBusy)
{
    // Someone else holds the port: every step would wait 10 s for it.
    ASSERT_TRUE(com.Open(1, nullptr));
    std::thread user([this] {
        std::this_thread::sleep_for(300ms);
        ui.PressCancel();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunCircularFixData(&com));
    const auto took = std::chrono::steady_clock::now() - started;
    user.join();
    com.Close();

    EXPECT_LT(took, 10s) << "a single step's lock wait alone would take this long";
    EXPECT_TRUE(line.Line().ReceivedFrames().empty());
    EXPECT_FALSE(ui.IsCancelFormShown());
    // The worker has ended: the command runs again at once.
    ASSERT_TRUE(com.OpenGlobal(1, nullptr));
    EXPECT_TRUE(RunCircularFixData(&com));
    com.ForceClose();
    EXPECT_EQ(line.Line().ReceivedFrames().size(), 8u);
}
