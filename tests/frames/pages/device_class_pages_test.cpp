// The configuration pages against every class of device on one simulated
// line, Modbus meters and modules beside IEC 60870-5-101 meters: each page a
// class's frame shows offers exactly the commands its layer carries out, and
// an offered command reaches the device. Then the clock set and read back
// through the time page on an IEC meter and on an input module, and an IEC
// journal that has no records read through the journal page.

#include "common/parity_modes.h"
#include "common/time_routines.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devsim/iec101_device_services.h"
#include "devsim/iec101_personalities.h"
#include "devsim/personalities.h"
#include "frames/pages/aperture_frame.h"
#include "frames/pages/common_jornal_frame.h"
#include "frames/pages/config_frame.h"
#include "frames/kx/kx4105_frame.h"
#include "frames/kx/kx4107_frame.h"
#include "frames/kx/kx4123_frame.h"
#include "frames/kx/kx4123_table_page.h"
#include "frames/kx/kx4136_frame.h"
#include "frames/pages/configuration_pages.h"
#include "frames/pages/profiles_config_frame.h"
#include "frames/pages/set_time_frame.h"
#include "frames/pages/setting_frame.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/widgets/string_grid.h"
#include "frames/configuration_fixture.h"
#include "support/frame_views.h"
#include "frames/fake_time_frame_clock.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Modbus devices at addresses 1 to 7, IEC 60870-5-101 meters at 11 to 13.
constexpr std::uint8_t kIecRv7702Am = 11;
constexpr std::uint8_t kIecRv7702C = 12;
constexpr std::uint8_t kIecTp90 = 13;

class DeviceClassPagesTest : public ConfigurationFrameTest
{
protected:
    DeviceClassPagesTest()
        : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                                  {.Address = 2, .DeviceCode = 18, .Firmware = 12, .Baud = 115200},
                                  {.Address = 3, .DeviceCode = 4105, .Firmware = 2, .Baud = 115200},
                                  {.Address = 4, .DeviceCode = 4107, .Firmware = 2, .Baud = 115200},
                                  {.Address = 5, .DeviceCode = 4109, .Firmware = 2, .Baud = 115200},
                                  {.Address = 6, .DeviceCode = 4123, .Firmware = 2, .Baud = 115200},
                                  {.Address = 7, .DeviceCode = 4136, .Firmware = 2, .Baud = 115200}})
    {
        for (std::size_t i = 0; i < 7; ++i)
            EXPECT_TRUE(devsim::ApplyPersonality(com1.Device(i)));
        for (const auto &[address, code] :
             {std::pair{kIecRv7702Am, 5}, std::pair{kIecRv7702C, 18}, std::pair{kIecTp90, 33}}) {
            devsim::Iec101Secondary &secondary = com1.Line().AddIec101Device({.Address = address, .Baud = 115200});
            devsim::ApplyIec101Personality(secondary, {.Code = static_cast<std::uint8_t>(code)});
            services.push_back(devsim::InstallIec101Services(secondary, static_cast<std::uint8_t>(code)));
            iec.push_back(&secondary);
        }
        GlobalDeviceManager.UseModbusAndIEC101();
    }

    // Lists the device at the address (an IEC meter with even parity, as its
    // link runs) and makes it the current device.
    void List(std::uint8_t address)
    {
        const int parity = address >= kIecRv7702Am ? ParityModeEven1 : 0;
        ASSERT_EQ(GlobalDeviceManager.FindOneCOM(&connection, address, 115200, parity), 1) << int(address);
        CurrentDevice = GlobalDeviceManager.GetCount() - 1;
    }

    zvkTApplicationLayer &Layer() { return *GlobalDeviceManager.GetDevice(CurrentDevice)->GetApplicationLayer(); }

    // Whether the frame the device window shows for the current device
    // offers the setpoint page: each class's own frame, bound to the device.
    bool FrameShowsSetpointPage(std::uint8_t address)
    {
        std::vector<std::string> pages;
        switch (address) {
        case 3:
            pages = MainPagesOf<TKX4105Frame>();
            break;
        case 4:
            pages = MainPagesOf<TKX4107Frame>();
            break;
        case 5:
            pages = MainPagesOf<TKX4109Frame>();
            break;
        case 6:
            pages = MainPagesOf<TKX4123Frame>();
            break;
        case 7:
            pages = MainPagesOf<Tkx4136Frame>();
            break;
        default: {
            TCommon7702DeviceFrame frame;
            AddConfigurationPages(frame);
            frame.SelectDevice(CurrentDevice);
            pages = VisibleTabs(*frame.DevicePageControl);
        }
        }
        return std::find(pages.begin(), pages.end(), "Уставки") != pages.end();
    }
    template <class Frame>
    std::vector<std::string> MainPagesOf()
    {
        Frame frame;
        frame.SelectDevice(CurrentDevice);
        return VisibleTabs(*frame.DevicePageControl);
    }

    // How many requests the device at the address has received so far.
    std::size_t Received(std::uint8_t address)
    {
        if (address >= kIecRv7702Am)
            return iec[address - kIecRv7702Am]->ReceivedAsdus().size();
        return com1.Device(address - 1u).ReceivedPdus().size();
    }

    std::vector<std::shared_ptr<devsim::Iec101DeviceServices>> services;
    std::vector<devsim::Iec101Secondary *> iec;
    FakeClock clock{At(12, 0, 0, 500)};
};

// What a page offers: nothing when the class's frame does not show it.
// A read that is offered but has nothing to ask the device (a table
// without rows) sends nothing.
struct Offer
{
    bool Shown = false;
    bool Read = false;
    bool Write = false;
    bool ReadReaches = false;
};
constexpr Offer kHidden{};
constexpr Offer kBoth{true, true, true, true};
constexpr Offer kNone{true, false, false, false};
constexpr Offer kWriteOnly{true, false, true, false};
constexpr Offer kBothReadUnsent{true, true, true, false};

struct ClassRow
{
    const char *Name;
    std::uint8_t Address;
    Offer Time, Setpoints, Profiles, AlarmMasks, Apertures, ThermocoupleTable;
};

} // namespace

TEST_F(DeviceClassPagesTest, EachShownPageOffersWhatTheLayerCarriesAndReachesTheDevice)
{
    const ClassRow rows[] = {
        // name, address, time, setpoints, profiles, alarm masks, apertures, thermocouple table
        {"Modbus RV7702-AM", 1, kBoth, kBoth, kBoth, kBoth, kHidden, kHidden},
        {"Modbus RV7702-C", 2, kBoth, kBoth, kBoth, kBoth, kHidden, kHidden},
        {"KX4105", 3, kHidden, kHidden, kHidden, kHidden, kHidden, kHidden},
        {"KX4107", 4, kBoth, kHidden, kHidden, kHidden, kHidden, kHidden},
        // Its setpoints have no block to exchange.
        {"KX4109", 5, kBoth, kNone, kHidden, kHidden, kHidden, kHidden},
        {"KX4123", 6, kHidden, kHidden, kHidden, kHidden, kHidden, kBoth},
        {"KX4136", 7, kHidden, kHidden, kHidden, kHidden, kHidden, kHidden},
        // The IEC RV7702-AM's clock can only be set.
        {"IEC RV7702-AM", kIecRv7702Am, kWriteOnly, kBoth, kBoth, kBoth, kBoth, kHidden},
        // Codes 18 and 33 keep no alarm masks the link could carry; their
        // clock cannot be read over the link either (the layer gives back
        // the time the device confirmed at the last setting).
        // Code 18 has no description, and so no values with apertures.
        // Neither has a TU output, so neither shows the setpoint page.
        {"IEC RV7702-C", kIecRv7702C, kWriteOnly, kHidden, kBoth, kNone, kBothReadUnsent, kHidden},
        {"IEC TP90", kIecTp90, kWriteOnly, kHidden, kHidden, kNone, kBoth, kHidden},
    };
    for (const ClassRow &row : rows) {
        SCOPED_TRACE(row.Name);
        ASSERT_NO_FATAL_FAILURE(List(row.Address));
        const zvkTApplicationLayer &layer = Layer();
        // Whether each frame shows the page, as the frames decide it.
        EXPECT_EQ(layer.SupportsTime() || layer.GetTimeLayout() != 0, row.Time.Shown);
        EXPECT_EQ(FrameShowsSetpointPage(row.Address), row.Setpoints.Shown) << "the setpoint page";
        EXPECT_EQ(layer.SupportsProfiles(), row.Profiles.Shown);
        EXPECT_EQ(layer.SupportsJournalMaskConfig(), row.AlarmMasks.Shown);
        EXPECT_EQ(layer.SupportsApertures(), row.Apertures.Shown);
        EXPECT_EQ(layer.GetTemperatureTableSize() > 0, row.ThermocoupleTable.Shown);

        // Runs the command and checks that it reached the device.
        const auto reaches = [&](const char *command, const std::function<void()> &run) {
            const std::size_t before = Received(row.Address);
            run();
            EXPECT_GT(Received(row.Address), before) << command;
        };

        if (row.Time.Shown) {
            TfrmTSetTimeFrame page;
            page.SetClock(clock);
            page.Activate();
            EXPECT_EQ(page.ReadTimeToolButton->isEnabled(), row.Time.Read) << "read time";
            EXPECT_EQ(page.SetTimeToolButton->isEnabled(), row.Time.Write) << "set time";
            if (row.Time.Write)
                reaches("set time", [&] { page.SetTimeToolButtonClick(); });
            if (row.Time.ReadReaches)
                reaches("read time", [&] { page.ReadTimeToolButtonClick(); });
        }
        if (row.Setpoints.Shown) {
            TSettingFrame page;
            page.Init();
            EXPECT_EQ(page.ReadToolButton->isEnabled(), row.Setpoints.Read) << "read setpoints";
            EXPECT_EQ(page.WriteToolButton->isEnabled(), row.Setpoints.Write) << "write setpoints";
            if (row.Setpoints.ReadReaches)
                reaches("read setpoints", [&] { page.ReadToolButton->click(); });
        }
        if (row.Profiles.Shown) {
            TTfmProfilesConfigFrame page;
            reaches("recording state", [&] { page.Activate(); });
            EXPECT_EQ(page.ReadToolButton->isEnabled(), row.Profiles.Read) << "read profiles";
            EXPECT_EQ(page.WriteToolButton->isEnabled(), row.Profiles.Write) << "write profiles";
            reaches("read profiles", [&] { page.ReadToolButton->click(); });
        }
        if (row.AlarmMasks.Shown) {
            TfmmConfigFrame page;
            const std::size_t before = Received(row.Address);
            page.Activate();
            EXPECT_EQ(page.GetConfigToolButton->isEnabled(), row.AlarmMasks.Read) << "read masks";
            EXPECT_EQ(page.SetConfigToolButton->isEnabled(), row.AlarmMasks.Write) << "write masks";
            // Showing the page reads the masks, and only where they travel.
            EXPECT_EQ(Received(row.Address) > before, row.AlarmMasks.Read) << "masks read on showing";
        }
        if (row.Apertures.Shown) {
            TfrmTSporadicAppertureFrame page;
            ASSERT_TRUE(page.Activate());
            EXPECT_EQ(page.ReadToolButton->isEnabled(), row.Apertures.Read) << "read apertures";
            EXPECT_EQ(page.WriteToolButton->isEnabled(), row.Apertures.Write) << "write apertures";
            if (row.Apertures.ReadReaches)
                reaches("read apertures", [&] { page.ReadToolButton->click(); });
        }
        if (row.ThermocoupleTable.Shown) {
            TKX4123TablePage page;
            EXPECT_EQ(page.ReadTermoParaTableToolButton->isEnabled(), row.ThermocoupleTable.Read);
            EXPECT_EQ(page.WriteTermoParaTableToolButton->isEnabled(), row.ThermocoupleTable.Write);
            reaches("read table", [&] { page.ReadTermoParaTableToolButton->click(); });
        }
    }
}

// The clock of an IEC RV7702-C and of a KX4107 set through the time page:
// no message, the device holds the second the page sent, and the page shows
// what the device gave back; the KX4107's clock is then read again.
TEST_F(DeviceClassPagesTest, ClockSetAndReadThroughTheTimePage)
{
    struct Case
    {
        const char *Name;
        std::uint8_t Address;
    };
    for (const Case &c : {Case{"IEC RV7702-C", kIecRv7702C}, Case{"KX4107", 4}}) {
        SCOPED_TRACE(c.Name);
        ui.ClearCalls();
        ASSERT_NO_FATAL_FAILURE(List(c.Address));
        TfrmTSetTimeFrame page;
        page.SetClock(clock);
        page.Activate();
        ASSERT_TRUE(page.SetTimeToolButton->isEnabled());
        EXPECT_EQ(page.ReadTimeToolButton->isEnabled(), c.Address != kIecRv7702C);
        page.SetTimeToolButtonClick();
        EXPECT_FALSE(page.DeviceTimeEdit->text().isEmpty());
        EXPECT_FALSE(page.DeviceTimeShift->text().isEmpty());
        EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
        const SYSTEMTIME sent = page.LastSentTime();

        // What the device now holds, in its own layout.
        std::optional<SYSTEMTIME> held;
        if (c.Address == kIecRv7702C) {
            const devsim::Bytes clockBytes = services[1]->Commands.Clock();
            ASSERT_EQ(clockBytes.size(), 7u);
            SYSTEMTIME t{};
            Cp56Time2aToSystemTime(t, Cp56Time2aBytes(clockBytes.data(), kCp56Time2aSize));
            held = t;
        } else {
            const std::vector<std::uint16_t> words = Registers(0x8020, 4, 3);
            std::array<std::uint8_t, kCp56Time2aSize> bytes{};
            for (std::size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = static_cast<std::uint8_t>(k % 2 == 0 ? words[k / 2] & 0xFF : words[k / 2] >> 8);
            SYSTEMTIME t{};
            ASSERT_TRUE(DecodeDeviceTime(Cp56Time2aBytes(bytes.data(), kCp56Time2aSize), t));
            held = t;
        }
        EXPECT_EQ(held->wHour, sent.wHour);
        EXPECT_EQ(held->wMinute, sent.wMinute);
        EXPECT_EQ(held->wSecond, sent.wSecond);

        if (c.Address == kIecRv7702C)
            continue;
        page.DeviceTimeEdit->clear();
        page.DeviceTimeShift->clear();
        page.ReadTimeToolButtonClick();
        EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
        EXPECT_FALSE(page.DeviceTimeEdit->text().isEmpty());
        EXPECT_FALSE(page.DeviceTimeShift->text().isEmpty());
    }
}

// An IEC meter whose journal file holds no records: the first section is
// answered with the last section at once, so the header tells no record
// size. The page reads it as an empty journal, not as a failed read.
TEST_F(DeviceClassPagesTest, EmptyIecJournalReadsAsAnEmptyJournal)
{
    ASSERT_NO_FATAL_FAILURE(List(kIecRv7702Am));
    std::vector<std::uint64_t> kinds;
    Layer().GetJournalKinds(kinds);
    ASSERT_FALSE(kinds.empty());
    const auto kind = static_cast<std::uint16_t>(kinds.front());
    // The meter's files replaced by an empty one of that journal.
    auto files = std::make_shared<devsim::Iec101FileService>();
    files->AddFile({.Name = kind, .Data = {}});
    iec[0]->SetAsduHandler(
        [files](const devsim::Bytes &asdu, devsim::Iec101Secondary &secondary) { files->Handle(asdu, secondary); });

    TfrmTCommonJornalFrame page;
    page.Activate();
    ASSERT_EQ(page.JournalKind.Kind, kind);
    ui.ClearCalls();
    page.ReadJornalToolButton->click();
    EXPECT_TRUE(ui.ArgumentsOf("ShowMainErrorStatus").empty())
        << ::testing::PrintToString(ui.ArgumentsOf("ShowMainErrorStatus"));
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    // The captions and one blank row.
    EXPECT_EQ(page.JornalGrid->RowCount(), 2);
    EXPECT_EQ(page.JornalGrid->Cell(0, 0), " № ");
    EXPECT_EQ(page.JornalGrid->Cell(0, 1), "");
}
