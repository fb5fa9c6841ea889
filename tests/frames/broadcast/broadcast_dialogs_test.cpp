// The broadcast time synchronisation and address setting dialogs against a
// simulated line: the synchronisation under a clock of the test's own, the
// command seen by the simulated device, a stop pressed during the wait, a
// send that fails, and the address taken by the device on the line.

#include "common/settings_keys.h"
#include "frames/broadcast/broadcast_dialog_parts.h"
#include "frames/broadcast/set_circular_address_form.h"
#include "frames/broadcast/synk_time_form.h"
#include "shell/application.h"
#include "shell/device_window_commands.h"
#include "support/event_waits.h"
#include "frames/configuration_fixture.h"
#include "frames/fake_time_frame_clock.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kTimeSyncRegister = 0x801F;
constexpr std::uint16_t kAccessModeRegister = 0x8010;
constexpr std::uint16_t kAddressRegister = 0x8011;

Bytes WriteSingle(std::uint16_t reg, std::uint16_t value)
{
    return {0x06, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg & 0xFF),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

class BroadcastDialogsTest : public ConfigurationFrameTest
{
protected:
    BroadcastDialogsTest() : ConfigurationFrameTest({{.Address = 1, .Baud = 9600}}) {}

    // Nothing answers a broadcast: waits until the device has the requests.
    bool DeviceReceives(const std::vector<Bytes> &pdus)
    {
        return SleepUntil([&] { return com1.Device().ReceivedPdus() == pdus; }, std::chrono::seconds(10));
    }
};

struct SyncCase
{
    const char *name;
    int second;
    int millisecond;
    // The command leaves in the last second of this minute.
    int sendMinute;
};

TEST_F(BroadcastDialogsTest, TimeCommandLeavesOneFrameTimeBeforeTheMinute)
{
    // 17 characters of 11 bits at 9600 bit/s: 19.5 ms before the boundary.
    const SyncCase cases[] = {
        {"at second 0", 0, 0, 33},
        {"at second 30", 30, 0, 33},
        {"at second 59", 59, 0, 33},
        {"too late for this minute", 59, 990, 34},
    };
    for (const SyncCase &c : cases) {
        SCOPED_TRACE(c.name);
        com1.Device().ClearReceived();
        FakeClock clock(At(12, 33, c.second, c.millisecond));
        TSynkTimeForm form;
        form.SetClock(clock);
        form.SetConnection(&connection);
        form.Execute();
        EXPECT_EQ(SpeedIndex(form.SpeedRadio), 3);
        form.OkButton->click();

        EXPECT_EQ(form.LastResult(), BroadcastResult::Sent);
        const SYSTEMTIME sent = form.LastSendTime();
        EXPECT_EQ(sent.wMinute, c.sendMinute);
        EXPECT_EQ(sent.wSecond, 59);
        EXPECT_EQ(sent.wMilliseconds, 980);
        EXPECT_EQ(form.SyncTimeProgressBar->value(), 100);
        EXPECT_TRUE(form.OkButton->isEnabled());
        EXPECT_TRUE(form.isVisible());
        // The bulk of the wait ran in timer slices that can see "Стоп".
        for (const std::int64_t wait : clock.TimerWaits)
            EXPECT_LE(wait, kStoppableSliceMicroseconds);
        EXPECT_TRUE(DeviceReceives({WriteSingle(kTimeSyncRegister, 15)}));
        EXPECT_TRUE(Messages().empty());
    }
}

// Says when the waiting user-interface thread has seen "Стоп".
class StopSeenUi : public ScriptedUiServices
{
public:
    bool IsCancelPressed() override
    {
        const bool pressed = ScriptedUiServices::IsCancelPressed();
        if (pressed && !Seen.exchange(true))
            SeenAt = std::chrono::steady_clock::now();
        return pressed;
    }
    std::atomic<bool> Seen{false};
    // When the user-interface thread first saw the press; read on it.
    std::chrono::steady_clock::time_point SeenAt;
};

TEST(NextMinuteSendInstant, LeavesTheDelayBeforeTheNextReachableMinute)
{
    struct Case
    {
        const char *name;
        int second, millisecond;
        std::int64_t delay, wait; // microseconds
    };
    const Case cases[] = {
        {"start of a minute", 0, 0, 19'500, 59'980'500},
        {"second 59", 59, 0, 19'500, 980'500},
        {"just in time", 59, 980, 19'500, 500},
        {"exactly at the instant: the next minute", 59, 980, 20'000, 60'000'000},
        {"too late: the next minute", 59, 990, 19'500, 59'990'500},
        {"no delay", 30, 250, 0, 29'750'000},
        {"leap second", 60, 500, 0, 500'000},
    };
    constexpr std::int64_t kNow = 5'000'000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SYSTEMTIME now = At(10, 0, std::min(c.second, 59), c.millisecond);
        SYSTEMTIME leap = now;
        leap.wSecond = static_cast<std::uint16_t>(c.second);
        EXPECT_EQ(NextMinuteSendInstant(leap, kNow, c.delay) - kNow, c.wait);
    }
}

TEST_F(BroadcastDialogsTest, StopDuringTheWaitSendsNothing)
{
    StopSeenUi stopUi;
    ScopedUiServices install(stopUi);
    FakeClock clock(At(8, 0, 10, 0));
    bool pressed = false;
    // "Стоп" in the middle of the wait; the wait goes on only once the
    // user-interface thread has seen it and stops the worker.
    clock.OnTimerWait = [&] {
        if (pressed)
            return;
        pressed = true;
        // Showing the cancel form forgets an earlier press.
        SleepUntil([&] { return stopUi.IsCancelFormShown(); });
        stopUi.PressCancel();
        SleepUntil([&] { return stopUi.Seen.load(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    TSynkTimeForm form;
    form.SetClock(clock);
    EXPECT_FALSE(form.SynchronizeOnLine(9600, 2, &connection));
    EXPECT_EQ(form.LastResult(), BroadcastResult::Stopped);
    EXPECT_EQ(form.SyncTimeProgressBar->value(), 0);
    EXPECT_LT(clock.Elapsed(), 49'000'000);
    // Had anything left, it would be on the line well within this time.
    PumpEventsFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(com1.Device().ReceivedPdus().empty());
    EXPECT_TRUE(stopUi.ArgumentsOf("ShowMessageBox").empty());
}

// "Стоп" while another exchange holds the port ends the worker's wait for
// it (50 attempts, 2.5 s) at once: the stop reaches the wait, not only the
// worker's flag that is looked at after it.
TEST_F(BroadcastDialogsTest, StopEndsTheWaitForABusyPort)
{
    StopSeenUi stopUi;
    ScopedUiServices install(stopUi);
    ASSERT_TRUE(connection.Open(1, nullptr));
    std::thread presser([&] {
        // Showing the cancel form forgets an earlier press.
        SleepUntil([&] { return stopUi.IsCancelFormShown(); });
        stopUi.PressCancel();
    });
    TfmSetCircularAddress form;
    const bool sent = form.WriteAddressOnLine(9600, 2, &connection);
    const auto returned = std::chrono::steady_clock::now();
    presser.join();
    connection.Close();
    EXPECT_FALSE(sent);
    EXPECT_EQ(form.LastResult(), BroadcastResult::Stopped);
    ASSERT_TRUE(stopUi.Seen.load());
    // A stop the wait missed leaves it to its end, 2 s and more after the
    // press is seen.
    EXPECT_LT(returned - stopUi.SeenAt, std::chrono::milliseconds(1000));
    EXPECT_TRUE(com1.Device().ReceivedPdus().empty());
    EXPECT_TRUE(stopUi.ArgumentsOf("ShowMessageBox").empty());
}

TEST_F(BroadcastDialogsTest, FailedSendIsReportedNotShownAsDone)
{
    // A second line that hangs up while the dialog waits for the minute:
    // the command cannot be written any more.
    std::optional<SimulatedComPort> com2;
    com2.emplace(2, std::initializer_list<devsim::DeviceConfig>{{.Address = 1, .Baud = 9600}});
    zvkTCOMConnection line2;
    line2.SetPortNumber(2);
    FakeClock clock(At(8, 0, 50, 0));
    bool hungUp = false;
    clock.OnTimerWait = [&] {
        if (!hungUp) {
            com2.reset();
            hungUp = true;
        }
    };
    TSynkTimeForm form;
    form.SetClock(clock);
    EXPECT_FALSE(form.SynchronizeOnLine(9600, 2, &line2));
    EXPECT_EQ(form.LastResult(), BroadcastResult::SendFailed);
    EXPECT_NE(form.SyncTimeProgressBar->value(), 100);
    EXPECT_TRUE(Told("Ошибка: Ошибка отправки широковещательной команды")) << ::testing::PrintToString(Messages());
}

TEST_F(BroadcastDialogsTest, SpeedChoiceIsKeptForTheNextOpening)
{
    TSynkTimeForm form;
    form.Execute();
    form.SpeedRadio.Buttons->button(6)->click();
    EXPECT_EQ(Settings::SpeedSyncTime.Read(), 6);
    TSynkTimeForm reopened;
    reopened.Execute();
    EXPECT_EQ(SpeedIndex(reopened.SpeedRadio), 6);
}

TEST_F(BroadcastDialogsTest, AddressIsTakenByTheDeviceOnTheLine)
{
    TfmSetCircularAddress form;
    form.SetConnection(&connection);
    form.Execute();
    EXPECT_EQ(SpeedIndex(form.SpeedRadio), Settings::SpeedSetAddress.Read());
    form.AddressCalcEdit->setValue(9);
    form.OkButton->click();
    EXPECT_EQ(form.LastResult(), BroadcastResult::Sent);
    EXPECT_TRUE(DeviceReceives({WriteSingle(kAccessModeRegister, 0), WriteSingle(kAddressRegister, 9)}));
    EXPECT_TRUE(SleepUntil([&] { return com1.Device().Address() == 9; }, std::chrono::seconds(10)));
    EXPECT_TRUE(form.AddressCalcEdit->isEnabled());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(BroadcastDialogsTest, BusyPortIsReportedAndNothingSent)
{
    // Another exchange holds the port for the whole attempt.
    ASSERT_TRUE(connection.Open(1, nullptr));
    TfmSetCircularAddress form;
    EXPECT_FALSE(form.WriteAddressOnLine(9600, 2, &connection));
    connection.Close();
    EXPECT_EQ(form.LastResult(), BroadcastResult::PortBusy);
    EXPECT_TRUE(Told("Сообщение: Немогу открыть Сом порт")) << ::testing::PrintToString(Messages());
    EXPECT_TRUE(com1.Device().ReceivedPdus().empty());
}

TEST(BroadcastDialogParts, InstallBothCommandsAndKeepTheOthers)
{
    DeviceWindowCommands before;
    before.CircularFixData = [](zvkTConnection *) {};
    SetDeviceWindowCommands(before);
    ApplicationParts parts;
    AddBroadcastDialogs(parts);
    for (const StartupStep &step : parts.Globals)
        step.Build();
    EXPECT_TRUE(CurrentDeviceWindowCommands().SyncTime);
    EXPECT_TRUE(CurrentDeviceWindowCommands().SetCircularAddress);
    EXPECT_TRUE(CurrentDeviceWindowCommands().CircularFixData);
    for (const StartupStep &step : parts.Globals)
        if (step.Teardown)
            step.Teardown();
    EXPECT_FALSE(CurrentDeviceWindowCommands().SyncTime);
    EXPECT_FALSE(CurrentDeviceWindowCommands().SetCircularAddress);
    SetDeviceWindowCommands({});
}

} // namespace
