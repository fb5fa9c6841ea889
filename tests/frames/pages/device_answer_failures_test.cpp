// The commands of the device pages that a device refuses: each tells its own
// failure message unchanged, followed by what the device answered (an
// exception reply over Modbus, a negative confirmation over IEC
// 60870-5-101), so the user learns what to put right.

#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devsim/iec101_device_services.h"
#include "devsim/iec101_personalities.h"
#include "devsim/parameter_registers.h"
#include "frames/configuration_fixture.h"
#include "frames/fake_time_frame_clock.h"
#include "frames/pages/config_frame.h"
#include "frames/pages/profiles_chart_form.h"
#include "frames/pages/profiles_config_frame.h"
#include "frames/pages/set_time_frame.h"
#include "frames/pages/set_tu_form.h"

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTabWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::uint8_t kMeter = 1;
constexpr std::uint8_t kModule = 3;
constexpr std::uint8_t kIecMeter = 2;
// The IEC meter's first TU output and first two-position channel.
constexpr std::uint16_t kFirstIecOutput = 4800;
constexpr std::uint16_t kFirstIecChannel = 4848;

const std::string kModbusRefusal = ": Ошибка  критическая ошибка устройства(Код 4)";
const std::string kIecRefusal = ": Ошибка посылки отрицательная квитация";

class NoModal : public TSetTUForm
{
protected:
    void RunModal() override {}
};

// An RV7702 meter and a KX4105 module over Modbus, and an IEC 60870-5-101
// RV7702-AM with its commands, on one line.
class DeviceAnswerFailuresTest : public ConfigurationFrameTest
{
protected:
    DeviceAnswerFailuresTest()
        : ConfigurationFrameTest({{.Address = kMeter, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                                  {.Address = kModule, .DeviceCode = 4105, .Firmware = 1, .Baud = 115200}})
    {
        GlobalDeviceManager.UseModbusAndIEC101();
        devsim::Iec101Secondary &secondary = com1.Line().AddIec101Device({.Address = kIecMeter, .Baud = 115200});
        devsim::Iec101Identity identity;
        identity.Code = 5;
        devsim::ApplyIec101Personality(secondary, identity);
        services = devsim::InstallIec101Services(secondary, 5);
        for (std::uint8_t address : {kMeter, kModule, kIecMeter})
            indexes.emplace_back(address, Find(address));
        time.SetClock(clock);
    }
    ~DeviceAnswerFailuresTest() override { GlobalDeviceManager.UseModbusOnly(); }

    int Index(std::uint8_t address) const
    {
        for (const auto &[listed, index] : indexes)
            if (listed == address)
                return index;
        ADD_FAILURE() << "address " << int(address) << " not listed";
        return -1;
    }
    // The next request to the Modbus device at the address gets exception 4.
    void RefuseNextModbusRequest(std::uint8_t address)
    {
        com1.Device(address == kMeter ? 0 : 1).InjectFault(devsim::Fault(devsim::FaultKind::Exception, 4, {}, 1));
    }

    std::shared_ptr<devsim::Iec101DeviceServices> services;
    std::vector<std::pair<std::uint8_t, int>> indexes;
    FakeClock clock{At(12, 0, 0, 500)};
    TfmmConfigFrame config;
    TfrmTSetTimeFrame time;
    TTfmProfilesConfigFrame profiles;
    NoModal tu;
};

} // namespace

TEST_F(DeviceAnswerFailuresTest, ARefusedCommandTellsItsMessageWithTheDevicesAnswer)
{
    struct Case
    {
        const char *name;
        std::uint8_t device;
        // Shows the page for the device, before the refusal is set up.
        std::function<void()> open;
        std::function<void()> refuse;
        std::function<void()> command;
        std::string told;
    };
    const auto refuseModbus = [this] { RefuseNextModbusRequest(kMeter); };
    const Case cases[] = {
        {"alarm masks written", kMeter, [this] { config.Activate(); }, refuseModbus,
         [this] { config.SetConfigToolButton->click(); }, "Ошибка: Ошибка записи конфигурации" + kModbusRefusal},
        {"alarm masks read", kMeter, [] {}, refuseModbus, [this] { config.GetConfigToolButton->click(); },
         "Ошибка: Ошибка чтения конфигурации" + kModbusRefusal},
        {"clock set", kMeter, [this] { time.Activate(); }, refuseModbus, [this] { time.SetTimeToolButtonClick(); },
         "Сообщение: Ошибка записи времени" + kModbusRefusal},
        {"clock read", kMeter, [this] { time.Activate(); }, refuseModbus, [this] { time.ReadTimeToolButtonClick(); },
         "Сообщение: Ошибка чтения времени" + kModbusRefusal},
        {"TU outputs over Modbus", kModule, [this] { tu.ShowForDevice(Index(kModule)); },
         [this] { RefuseNextModbusRequest(kModule); },
         [this] { tu.SetTUFrame1->SetTUButton->click(); }, "Ошибка: Ошибка установки ТУ" + kModbusRefusal},
        {"TU outputs over IEC", kIecMeter, [this] { tu.ShowForDevice(Index(kIecMeter)); },
         [this] { services->Commands.Refuse(kFirstIecOutput); }, [this] { tu.SetTUFrame1->SetTUButton->click(); },
         "Ошибка: Ошибка установки ТУ: Ошибка установки/сброса TU1" + kIecRefusal},
        {"two-position TU over IEC", kIecMeter,
         [this] {
             tu.ShowForDevice(Index(kIecMeter));
             tu.RzPageControl1->setCurrentWidget(tu.TwoTUTabSheet);
         },
         [this] { services->Commands.Refuse(kFirstIecChannel); },
         [this] { tu.Set2TUFrame1->Set2TUButton->click(); }, "Ошибка: Ошибка записи 2ТУ" + kIecRefusal},
        {"profile configuration read", kMeter, [this] { profiles.Activate(); }, refuseModbus,
         [this] { profiles.ReadToolButtonClick(); }, "Ошибка: Ошибка чтения" + kModbusRefusal},
        {"profile chart's configuration read", kMeter, [] {}, refuseModbus, [] { const TProfileChartForm chart; },
         "Ошибка: Ошибка чтения конфигурации" + kModbusRefusal},
        {"profile recording started", kMeter, [this] { profiles.Activate(); }, refuseModbus,
         [this] { profiles.StartToolButtonClick(); }, "Ошибка: Ошибка старта" + kModbusRefusal},
        {"profile recording stopped", kMeter, [this] { profiles.Activate(); }, refuseModbus,
         [this] { profiles.StopToolButtonClick(); }, "Ошибка: Ошибка стопа" + kModbusRefusal},
        {"profile password changed", kMeter, [this] { profiles.Activate(); }, refuseModbus,
         [this] {
             dialogs.AnswerPasswordChange(std::pair<std::int64_t, std::int64_t>{devsim::kDefaultPassword, 777});
             profiles.SetPasswordToolButtonClick();
         },
         "Ошибка: Не могу сменить пароль" + kModbusRefusal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        com1.Device(0).ClearFaults();
        com1.Device(1).ClearFaults();
        CurrentDevice = Index(c.device);
        c.open();
        ui.ClearCalls();
        c.refuse();
        c.command();
        EXPECT_EQ(Messages(), std::vector<std::string>{c.told});
    }
}

// The IEC 60870-5-101 outputs go one after another, each with its own
// select and execute: a refusal tells the device's negative confirmation
// and the first output refused, however many outputs went through after it
// and whatever an earlier command met.
TEST_F(DeviceAnswerFailuresTest, ARefusedIecOutputIsNamedWithTheDevicesAnswer)
{
    CurrentDevice = Index(kIecMeter);
    tu.ShowForDevice(CurrentDevice);
    ASSERT_GE(tu.SetTUFrame1->TUCount, 4);
    const std::string failed = "Ошибка: Ошибка установки ТУ: Ошибка установки/сброса TU";
    struct Step
    {
        const char *name;
        int refused; // another output the device refuses from now on (1 = TU1)
        std::string told;
    };
    const Step steps[] = {
        {"TU4 refused", 4, failed + "4" + kIecRefusal},
        {"TU1 ticked, TU1 and TU4 refused", 1, failed + "1" + kIecRefusal},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        ui.ClearCalls();
        services->Commands.Refuse(static_cast<std::uint16_t>(kFirstIecOutput + step.refused - 1));
        tu.SetTUFrame1->TUCheckBoxes.front()->setChecked(true);
        tu.SetTUFrame1->SetTUButton->click();
        EXPECT_EQ(Messages(), std::vector<std::string>{step.told});
    }
}

// A clock setting whose link confirmation was lost leaves the IEC meter
// holding its confirmation, marked. A refused output after it is told, and
// counted in the port's error statistics, exactly as the same refusal
// without the mark: reading off what the meter held leaves no record.
TEST_F(DeviceAnswerFailuresTest, ARefusalAfterALostConfirmationIsToldAndCountedAsWithout)
{
    CurrentDevice = Index(kIecMeter);
    devsim::Iec101Secondary &secondary = com1.Line().Iec101Device(0);
    const auto counters = [this] {
        std::map<std::pair<std::int32_t, std::uint32_t>, std::int64_t> counts;
        for (std::size_t i = 0; i < connection.TagCount(); ++i) {
            zvkTTagItem item;
            if (connection.GetTag(i, item))
                counts[{item.Kind, item.Code}] = item.Count;
        }
        return counts;
    };
    std::vector<std::map<std::pair<std::int32_t, std::uint32_t>, std::int64_t>> added;
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "after the lost confirmation" : "without a mark");
        if (marked) {
            time.Activate();
            secondary.InjectFault({.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true});
            ui.ClearCalls();
            time.SetTimeToolButtonClick();
            ASSERT_EQ(Messages().size(), 1u) << "the lost confirmation fails the setting";
        }
        tu.ShowForDevice(CurrentDevice);
        services->Commands.Refuse(kFirstIecOutput);
        const auto before = counters();
        ui.ClearCalls();
        tu.SetTUFrame1->SetTUButton->click();
        EXPECT_EQ(Messages(),
                  std::vector<std::string>{"Ошибка: Ошибка установки ТУ: Ошибка установки/сброса TU1" + kIecRefusal});
        auto after = counters();
        for (const auto &[tag, count] : before)
            after[tag] -= count;
        std::erase_if(after, [](const auto &entry) { return entry.second == 0; });
        added.push_back(after);
    }
    EXPECT_EQ(added[1], added[0]) << "what the refused output added to the port's counters";
    EXPECT_EQ(secondary.Class2Pending(), 0u);
}
