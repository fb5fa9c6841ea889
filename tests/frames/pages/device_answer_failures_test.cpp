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
#include "frames/data/visual_device_data_director.h"
#include "frames/pages/aperture_frame.h"
#include "frames/pages/common_jornal_frame.h"
#include "frames/pages/config_frame.h"
#include "frames/pages/profiles_chart_form.h"
#include "frames/pages/profiles_config_frame.h"
#include "frames/pages/set_time_frame.h"
#include "frames/pages/set_tu_form.h"
#include "frames/rv7702/asdu_types_sub_page.h"
#include "frames/rv7702/common_7702_device_frame.h"

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTabWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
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
        iec = &com1.Line().AddIec101Device({.Address = kIecMeter, .Baud = 115200});
        devsim::Iec101Identity identity;
        identity.Code = 5;
        devsim::ApplyIec101Personality(*iec, identity);
        services = devsim::InstallIec101Services(*iec, 5);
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

    devsim::Iec101Secondary *iec = nullptr;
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

namespace {

// How a device fails a read.
enum class ReadFault
{
    Refused, // exception 4 over Modbus; over IEC 60870-5-101 every object read answered as unknown
    Silent,  // no answer at all
};

// The IEC 60870-5-101 objects a read asks for with read commands.
std::vector<std::uint16_t> ReadObjects(const std::vector<devsim::Bytes> &asdus)
{
    constexpr std::uint8_t kReadCommand = 102;
    std::vector<std::uint16_t> objects;
    for (const devsim::Bytes &asdu : asdus)
        if (asdu.size() >= 7 && asdu[0] == kReadCommand)
            objects.push_back(static_cast<std::uint16_t>(asdu[5] | asdu[6] << 8));
    return objects;
}

} // namespace

// The reads of the pages, each failed by a device that refuses or falls
// silent: each tells its own message unchanged, then what the device
// answered or what the line met, in one message box or in the status line.
TEST_F(DeviceAnswerFailuresTest, AFailedReadTellsItsMessageWithTheDevicesAnswer)
{
    TCommon7702DeviceFrame dataPage;
    TAsduTypesSubPage asduTypes(dataPage);
    TfrmTSporadicAppertureFrame apertures;
    TfrmTCommonJornalFrame journals;
    enum class Seen { Box, Status };
    struct Case
    {
        const char *name;
        std::uint8_t device;
        ReadFault fault;
        // Shows the page for the device.
        std::function<void()> open;
        std::function<void()> read;
        Seen seen;
        // The first line of the one message box, or the status left.
        std::string told;
        // Over IEC, only the read of this object (in the order asked) is
        // refused; -1: every object's.
        int refusedObject = -1;
    };
    const auto showData = [&](std::uint8_t address) { return [&, address] { dataPage.SelectDevice(Index(address)); }; };
    const auto readData = [&] { dataPage.GetDataToolButtonClick(); };
    const auto readDataInALoop = [&] {
        dataPage.GetDataByThreadButtonClick();
        EXPECT_TRUE(ui.WaitForCalls("ShowMainErrorStatus", 1, std::chrono::seconds(20)));
        dataPage.StopReading();
    };
    const auto readInfo = [&] { journals.JornalInfoToolButtonClick(); };
    // Over either protocol, a read the device left unanswered.
    const std::string silence = ": Ошибка чтение пакета";
    const Case cases[] = {
        {"apertures refused", kIecMeter, ReadFault::Refused, [&] { apertures.Activate(); },
         [&] { apertures.ReadToolButtonClick(); }, Seen::Box, "Ошибка: Апертура не читается" + kIecRefusal},
        {"apertures of a silent device", kIecMeter, ReadFault::Silent, [&] { apertures.Activate(); },
         [&] { apertures.ReadToolButtonClick(); }, Seen::Box, "Ошибка: Апертура не читается" + silence},
        {"ASDU types refused", kIecMeter, ReadFault::Refused, [] {}, [&] { asduTypes.ReadToolButtonClick(); },
         Seen::Box, "Ошибка: Интервал периодических данных не установлен" + kIecRefusal},
        {"ASDU types of a silent device", kIecMeter, ReadFault::Silent, [] {},
         [&] { asduTypes.ReadToolButtonClick(); }, Seen::Box,
         "Ошибка: Интервал периодических данных не установлен" + silence},
        // Values the device gives are no failure to tell.
        {"one ASDU type refused", kIecMeter, ReadFault::Refused, [] {}, [&] { asduTypes.ReadToolButtonClick(); },
         Seen::Box, "Ошибка: Спорадический АСДУ ТУ,ТС,Уст. не прочитан" + kIecRefusal, 1},
        {"journal information refused", kMeter, ReadFault::Refused, [&] { journals.Activate(); }, readInfo,
         Seen::Status, "Ошибка чтения информации о журнале" + kModbusRefusal},
        {"journal information of a silent device", kMeter, ReadFault::Silent, [&] { journals.Activate(); },
         readInfo, Seen::Status, "Ошибка чтения информации о журнале" + silence},
        {"journal information of a silent IEC device", kIecMeter, ReadFault::Silent, [&] { journals.Activate(); },
         readInfo, Seen::Status, "Ошибка чтения информации о журнале" + silence},
        {"data refused", kMeter, ReadFault::Refused, showData(kMeter), readData, Seen::Status,
         "Ошибка чтения данных" + kModbusRefusal},
        {"data of a silent device", kMeter, ReadFault::Silent, showData(kMeter), readData, Seen::Status,
         "Ошибка чтения данных" + silence},
        {"data of a silent IEC device", kIecMeter, ReadFault::Silent, showData(kIecMeter), readData, Seen::Status,
         "Ошибка чтения данных" + silence},
        {"data in a loop, refused", kMeter, ReadFault::Refused, showData(kMeter), readDataInALoop, Seen::Status,
         "Ошибка чтения данных" + kModbusRefusal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CurrentDevice = Index(c.device);
        c.open();
        std::vector<std::uint16_t> refusedObjects;
        if (c.device == kIecMeter && c.fault == ReadFault::Refused) {
            // The objects the read asks for, learnt from a read that went through.
            iec->ClearReceived();
            c.read();
            refusedObjects = ReadObjects(iec->ReceivedAsdus());
            ASSERT_GT(refusedObjects.size(), static_cast<std::size_t>(c.refusedObject + 1));
            if (c.refusedObject >= 0)
                refusedObjects = {refusedObjects[static_cast<std::size_t>(c.refusedObject)]};
            for (std::uint16_t object : refusedObjects)
                iec->SetReadAnswer(object, {102, 1, 47, kIecMeter, 0, static_cast<std::uint8_t>(object & 0xFF),
                                            static_cast<std::uint8_t>(object >> 8)});
        } else if (c.device == kIecMeter) {
            iec->InjectFault({.Kind = devsim::Iec101FaultKind::Silence});
        } else if (c.fault == ReadFault::Refused) {
            RefuseNextModbusRequest(c.device);
        } else {
            com1.Device(0).InjectFault(devsim::Fault(devsim::FaultKind::Silence));
        }
        ui.ClearCalls();
        c.read();
        com1.Device(0).ClearFaults();
        iec->ClearFaults();
        for (std::uint16_t object : refusedObjects)
            if (const std::optional<devsim::Bytes> value = services->Parameters.Value(object))
                services->Parameters.Set(object, *value);

        const std::vector<std::string> boxes = Messages();
        const std::vector<std::string> errors = ui.ArgumentsOf("ShowMainErrorStatus");
        if (c.seen == Seen::Box) {
            EXPECT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
            const std::string first = boxes.empty() ? std::string() : boxes.front();
            EXPECT_EQ(first.substr(0, first.find('\n')), c.told);
        } else {
            EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
            EXPECT_EQ(errors.empty() ? std::string() : errors.back(), c.told);
        }
    }
}
