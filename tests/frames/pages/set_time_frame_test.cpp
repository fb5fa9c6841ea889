// The time page against a simulated line under a clock of the test's own:
// the clock set at a second boundary, the difference read back, and the
// daylight-saving rules of the computer's time zone written and shown.

#include "common/time_routines.h"
#include "description/description_table.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "frames/pages/set_time_frame.h"
#include "frames/pages/time_frame_clock.h"
#include "support/window_snapshot.h"
#include "frames/configuration_fixture.h"
#include "frames/fake_time_frame_clock.h"
#include "common/parity_modes.h"
#include "devsim/iec101_device_services.h"
#include "devsim/iec101_personalities.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ctime>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t kDeviceTimeType = 92;

// Sets TZ for the test and puts the previous zone back.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char *zone)
    {
        if (const char *old = std::getenv("TZ"))
            saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

class SetTimeTest : public ConfigurationFrameTest
{
protected:
    SetTimeTest() : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}})
    {
        frame.SetClock(clock);
        frame.resize(640, 420);
    }

    // The device's clock registers as a time.
    SYSTEMTIME DeviceClock()
    {
        const std::vector<std::uint16_t> words = Registers(0x8020, 4);
        std::array<std::uint8_t, kCp56Time2aSize> bytes{};
        for (std::size_t k = 0; k < bytes.size(); ++k)
            bytes[k] = static_cast<std::uint8_t>(k % 2 == 0 ? words[k / 2] & 0xFF : words[k / 2] >> 8);
        SYSTEMTIME time{};
        Cp56Time2aToSystemTime(time, bytes);
        return time;
    }

    // What the device's clock reads (the input registers of its time value).
    void SetDeviceClockReading(const SYSTEMTIME &time)
    {
        std::array<std::uint8_t, kCp56Time2aSize + 1> bytes{};
        SystemTimeToCp56Time2a(Cp56Time2aOut(bytes.data(), kCp56Time2aSize), time);
        SetDeviceClockBytes(bytes);
    }
    // The same as the seven bytes (and a filler) the device sends.
    void SetDeviceClockBytes(const std::array<std::uint8_t, kCp56Time2aSize + 1> &bytes)
    {
        zvkTDescriptionTable *table = GlobalDeviceManager.GetDevice(0)->GetApplicationLayer()->GetDescriptionTable();
        const std::uint64_t bit =
            table->GetStructTypeBitOffset(STRUCT_INPUT_REGISTERS, STRUCT_MARKER_DATA, 0, kDeviceTimeType, 0, 0);
        ASSERT_NE(bit, kNoBitOffset);
        std::vector<std::uint16_t> words;
        for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
            words.push_back(static_cast<std::uint16_t>(bytes[k] | bytes[k + 1] << 8));
        com1.Device().SetRegisters(static_cast<std::uint16_t>(bit / 16), words);
    }

    double SendDelayMs() { return GlobalDeviceManager.GetDevice(0)->GetApplicationLayer()->GetTimeSendDelay(); }

    FakeClock clock{At(12, 0, 0, 500)};
    TfrmTSetTimeFrame frame;
};

} // namespace

TEST_F(SetTimeTest, TheClockIsSentTheLinesDelayBeforeTheNextButOneSecond)
{
    Find(1);
    frame.Activate();
    ASSERT_TRUE(frame.WriteTime());

    const SYSTEMTIME sent = DeviceClock();
    EXPECT_EQ(sent.wHour, 12);
    EXPECT_EQ(sent.wMinute, 0);
    EXPECT_EQ(sent.wSecond, 2);
    EXPECT_EQ(sent.wMilliseconds, 0);
    EXPECT_EQ(frame.LastSentTime().wSecond, 2);
    // From 12:00:00.500 to the boundary, then one second less the delay.
    const auto expected = static_cast<std::int64_t>(500'000 + (1000.0 - SendDelayMs()) * 1000.0);
    EXPECT_NEAR(static_cast<double>(clock.Elapsed()), static_cast<double>(expected), 1.0);
    ASSERT_FALSE(clock.TimerWaits.empty()) << "the bulk of the wait is a timer";
    for (const std::int64_t left : clock.PreciseWaits)
        EXPECT_LE(left, kPreciseWaitMicroseconds) << "only the last moments are waited precisely";
}

TEST_F(SetTimeTest, SettingTheClockReadsItBackWithTheDifference)
{
    Find(1);
    frame.Activate();
    EXPECT_TRUE(frame.DeviceTimeEdit->text().isEmpty()) << "nothing is read on activation";
    // The simulated clock takes the written 12:00:02.000 and stands still;
    // the read-back is aligned like the write and compares with 12:00:03.000.
    SetDeviceClockReading(At(12, 0, 1, 500));
    frame.SetTimeToolButtonClick();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(frame.DeviceTimeShift->text(), QStringLiteral("-1.000"));
    EXPECT_FALSE(frame.DeviceTimeEdit->text().isEmpty());
    EXPECT_FALSE(frame.SystemTimeEdit->text().isEmpty());
    EXPECT_TRUE(frame.ReadTimeToolButton->isEnabled());
    EXPECT_TRUE(frame.SetTimeToolButton->isEnabled());
    EXPECT_EQ(ui.ArgumentsOf("ShowMainReadyStatus"),
              (std::vector<std::string>{"0 Установка времени", "1 <none>"}));
}

TEST_F(SetTimeTest, SeasonsOfTheComputersTimeZone)
{
    struct Case
    {
        const char *zone;
        bool ticked;
        const char *deviceSummer;
        const char *deviceWinter;
        const char *systemSummer;
    };
    const std::vector<Case> cases = {
        {"Europe/Berlin", true, "Март,  последнее воскресенье в 2:00", "Октябрь,  последнее воскресенье в 3:00",
         "Март,  последнее воскресенье в 2:00"},
        {"Europe/Berlin", false, "Переход запрещен.", "Переход запрещен.", "Март,  последнее воскресенье в 2:00"},
        {"Europe/Moscow", true, "Переход запрещен.", "Переход запрещен.", "Переход запрещен."},
    };
    Find(1);
    SetDeviceClockReading(At(12, 0, 1, 500));
    for (const Case &c : cases) {
        const ScopedTimeZone zone(c.zone);
        frame.Activate();
        ASSERT_TRUE(frame.DayLighteEnableCheckBox->isEnabled());
        frame.DayLighteEnableCheckBox->setChecked(c.ticked);
        frame.SetTimeToolButtonClick();
        EXPECT_TRUE(Messages().empty()) << c.zone;
        EXPECT_EQ(frame.DeviceSummerDayLight->text().toStdString(), c.deviceSummer) << c.zone << c.ticked;
        EXPECT_EQ(frame.DeviceWinterDayLight->text().toStdString(), c.deviceWinter) << c.zone << c.ticked;
        EXPECT_EQ(frame.SystemSummerDayLight->text().toStdString(), c.systemSummer) << c.zone << c.ticked;
        if (c.zone == std::string("Europe/Berlin") && c.ticked) {
            frame.show();
            SaveWindowPng(frame, "time_page");
            frame.hide();
        }
    }
}

TEST_F(SetTimeTest, AFailedTimeWriteStopsBeforeTheSeasons)
{
    Find(1);
    frame.Activate();
    frame.DayLighteEnableCheckBox->setChecked(true);
    com1.Device().ClearReceived();
    com1.Device().InjectFault(devsim::Fault(devsim::FaultKind::Exception, 4));
    frame.SetTimeToolButtonClick();
    EXPECT_TRUE(Told("Сообщение: Ошибка записи времени: Ошибка  критическая ошибка устройства(Код 4)"));
    EXPECT_EQ(Messages().size(), 1u);
    for (const auto &pdu : com1.Device().ReceivedPdus())
        EXPECT_NE(pdu[1] << 8 | pdu[2], 0x8027) << "no seasons after a failed time";
    EXPECT_TRUE(frame.SetTimeToolButton->isEnabled());
}

// A device clock that holds no valid date: the page shows what came and no
// difference, which from an impossible date would be a made-up figure.
TEST_F(SetTimeTest, ADeviceTimeThatIsNoDateShowsNoDifference)
{
    struct Case
    {
        const char *name;
        std::array<std::uint8_t, kCp56Time2aSize + 1> bytes;
    };
    // CP56Time2a: milliseconds (2 bytes), minute, hour, day, month, year.
    const Case cases[] = {
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"month 13", {0x10, 0x27, 5, 12, 14, 13, 26, 0}},
        {"day 0", {0x10, 0x27, 5, 12, 0, 3, 26, 0}},
    };
    Find(1);
    frame.Activate();
    ASSERT_TRUE(frame.ReadTimeToolButton->isEnabled());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui.ClearCalls();
        ASSERT_NO_FATAL_FAILURE(SetDeviceClockBytes(c.bytes));
        frame.ReadTimeToolButtonClick();
        EXPECT_TRUE(Messages().empty()) << Messages().front();
        EXPECT_TRUE(frame.DeviceTimeEdit->text().startsWith(QStringLiteral("Incorrect Date")))
            << frame.DeviceTimeEdit->text().toStdString();
        EXPECT_FALSE(frame.SystemTimeEdit->text().isEmpty());
        EXPECT_TRUE(frame.DeviceTimeShift->text().isEmpty()) << frame.DeviceTimeShift->text().toStdString();
    }
    // A valid date afterwards shows its difference again.
    SetDeviceClockReading(At(12, 0, 1, 500));
    frame.ReadTimeToolButtonClick();
    EXPECT_FALSE(frame.DeviceTimeShift->text().isEmpty());
}

namespace {

// IEC 60870-5-101 meters of codes 18 and 33 beside the Modbus meter: their
// clock is set by a clock synchronisation, and the link has no way to read
// it back.
class IecSetTimeTest : public SetTimeTest
{
protected:
    IecSetTimeTest()
    {
        for (const auto &[address, code] : {std::pair{18, 18}, std::pair{33, 33}}) {
            devsim::Iec101Secondary &secondary =
                com1.Line().AddIec101Device({.Address = static_cast<std::uint8_t>(address), .Baud = 115200});
            devsim::ApplyIec101Personality(secondary, {.Code = static_cast<std::uint8_t>(code)});
            services.push_back(devsim::InstallIec101Services(secondary, static_cast<std::uint8_t>(code)));
        }
        GlobalDeviceManager.UseModbusAndIEC101();
    }

    void List(std::uint8_t address)
    {
        ASSERT_EQ(GlobalDeviceManager.FindOneCOM(&connection, address, 115200, ParityModeEven1), 1) << int(address);
        CurrentDevice = GlobalDeviceManager.GetCount() - 1;
    }

    std::vector<std::shared_ptr<devsim::Iec101DeviceServices>> services;
};

} // namespace

// What the layer gives as its clock is the time the device confirmed at the
// last setting, which does not tick: it is compared with the time sent,
// never with the computer's clock later on, and there is nothing to read
// before a setting, so reading is not offered.
TEST_F(IecSetTimeTest, AClockThatCannotBeReadShowsNoMadeUpDrift)
{
    for (const std::uint8_t code : {18, 33}) {
        SCOPED_TRACE(int(code));
        ui.ClearCalls();
        ASSERT_NO_FATAL_FAILURE(List(code));
        frame.Activate();
        EXPECT_FALSE(frame.ReadTimeToolButton->isEnabled());
        ASSERT_TRUE(frame.SetTimeToolButton->isEnabled());

        frame.SetTimeToolButtonClick();
        EXPECT_TRUE(Messages().empty()) << Messages().front();
        std::string sent;
        FormatLongDateTime(frame.LastSentTime(), sent);
        EXPECT_EQ(frame.SystemTimeEdit->text().toStdString(), sent);
        EXPECT_EQ(frame.DeviceTimeEdit->text().toStdString(), sent) << "the device confirms what it was sent";
        EXPECT_EQ(frame.DeviceTimeShift->text(), QStringLiteral("0.000"));
        EXPECT_FALSE(frame.ReadTimeToolButton->isEnabled());
        EXPECT_TRUE(frame.SetTimeToolButton->isEnabled());

        // Half a minute later the confirmed time has not moved, and neither
        // has the difference.
        clock.TimerWait(30'000'000);
        EXPECT_TRUE(frame.ReadTime());
        EXPECT_EQ(frame.DeviceTimeShift->text(), QStringLiteral("0.000"));

        // Shown again: nothing confirmed in this showing, nothing to read.
        frame.Activate();
        EXPECT_FALSE(frame.ReadTimeToolButton->isEnabled());
        EXPECT_FALSE(frame.ReadTime());
        EXPECT_TRUE(frame.DeviceTimeShift->text().isEmpty());
    }
}

// A clock setting whose link confirmation was lost leaves the device's
// confirmation queued. The settings after it, half a minute apart, fail or
// show the difference the device really has (it takes the time it is sent),
// never the earlier setting's confirmation, and nothing stays queued.
TEST_F(IecSetTimeTest, SettingsAfterALostConfirmationShowTheirOwnConfirmation)
{
    ASSERT_NO_FATAL_FAILURE(List(33));
    devsim::Iec101Secondary &secondary = com1.Line().Iec101Device(1);
    frame.Activate();
    ASSERT_TRUE(frame.SetTimeToolButton->isEnabled());
    secondary.InjectFault({.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true});
    frame.SetTimeToolButtonClick();
    EXPECT_FALSE(Messages().empty()) << "the lost confirmation fails the setting";
    for (int click = 0; click < 2; ++click) {
        SCOPED_TRACE(click);
        clock.TimerWait(30'000'000);
        ui.ClearCalls();
        frame.SetTimeToolButtonClick();
        if (Messages().empty()) {
            EXPECT_EQ(frame.DeviceTimeShift->text(), QStringLiteral("0.000"));
        }
    }
    EXPECT_EQ(secondary.Class2Pending(), 0u);
}

// A clock setting whose link confirmation was lost leaves the device's
// confirmation queued and the device marked. The next setting reads that off
// before it lines the time up with the second, not between the two: the
// first frame after the wait for the second is the clock synchronisation
// itself, so the device gets the time as soon after its second as a healthy
// one does, at any speed.
TEST_F(IecSetTimeTest, AClockSetAfterALostConfirmationLeavesAtTheLinedUpMoment)
{
    for (const std::uint32_t baud : {9600u, 1200u}) {
        SCOPED_TRACE(baud);
        const auto address = static_cast<std::uint8_t>(baud == 9600 ? 40 : 41);
        devsim::Iec101Secondary &secondary = com1.Line().AddIec101Device({.Address = address, .Baud = baud});
        devsim::ApplyIec101Personality(secondary, {.Code = 33});
        services.push_back(devsim::InstallIec101Services(secondary, 33));
        ASSERT_EQ(GlobalDeviceManager.FindOneCOM(&connection, address, static_cast<std::int32_t>(baud),
                                                 ParityModeEven1),
                  1);
        CurrentDevice = GlobalDeviceManager.GetCount() - 1;
        frame.Activate();
        secondary.InjectFault({.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true});
        frame.SetTimeToolButtonClick();
        ASSERT_FALSE(Messages().empty()) << "the lost confirmation fails the setting";

        secondary.ClearReceived();
        ui.ClearCalls();
        std::vector<std::size_t> framesAtWaits;
        clock.OnTimerWait = [&] { framesAtWaits.push_back(secondary.ReceivedFrames().size()); };
        frame.SetTimeToolButtonClick();
        clock.OnTimerWait = nullptr;
        EXPECT_TRUE(Messages().empty()) << Messages().front();
        EXPECT_EQ(frame.DeviceTimeShift->text(), QStringLiteral("0.000"));

        const std::vector<devsim::Bytes> frames = secondary.ReceivedFrames();
        const auto synchronisation = std::find_if(frames.begin(), frames.end(), [](const devsim::Bytes &f) {
            return f.size() > 6 && f[0] == 0x68 && f[6] == 103;
        });
        ASSERT_NE(synchronisation, frames.end());
        const auto before = static_cast<std::size_t>(synchronisation - frames.begin());
        EXPECT_GT(before, 0u) << "what the device held was read off";
        ASSERT_FALSE(framesAtWaits.empty());
        EXPECT_EQ(*std::max_element(framesAtWaits.begin(), framesAtWaits.end()), before)
            << "frames went out between the lined-up second and the request";
        EXPECT_EQ(secondary.Class2Pending(), 0u);
    }
}
