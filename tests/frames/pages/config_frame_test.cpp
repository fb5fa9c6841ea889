// The alarm-mask page against simulated devices: the setpoint and TS masks
// and the debounce time written as the device sees them and read back, the
// debounce time kept within the byte that holds it, failures told with the
// page reset, and the page among the RV7702 frame's options where the device
// has the record.

#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devsim/iec101_parameters.h"
#include "devsim/iec101_personalities.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/pages/config_frame.h"
#include "frames/pages/configuration_pages.h"
#include "support/typed_refusal.h"
#include "support/window_snapshot.h"
#include "frames/configuration_fixture.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kMaskRegister = 0x1100;
constexpr std::uint8_t kIecAddress = 20;
constexpr std::uint8_t kIecTP90Address = 21;
constexpr std::uint16_t kMaskParameter = 2112;

class ConfigFrameTest : public ConfigurationFrameTest
{
protected:
    // Four Modbus devices at addresses 1 to 4, whose com1.Device indexes follow the list order:
    // index 0 is address 1, index 2 is address 3 and index 3 is address 4.
    ConfigFrameTest()
        : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                                  {.Address = 2, .DeviceCode = 23, .Firmware = 1, .Baud = 115200},
                                  {.Address = 3, .DeviceCode = 33, .Firmware = 12, .Baud = 115200},
                                  {.Address = 4, .DeviceCode = 6, .Firmware = 3, .Baud = 115200}})
    {
        // Two IEC 60870-5-101 devices share the same line. Only the first gets a parameter store,
        // so the IEC case can set and read kMaskParameter directly.
        devsim::Iec101Secondary &iec = com1.Line().AddIec101Device({.Address = kIecAddress, .Baud = 115200});
        devsim::ApplyIec101Personality(iec, {.Code = 5});
        parameters = devsim::Iec101ParameterStore::Attach(iec);
        devsim::Iec101Secondary &tp90 = com1.Line().AddIec101Device({.Address = kIecTP90Address, .Baud = 115200});
        devsim::ApplyIec101Personality(tp90, {.Code = 33});
        frame.resize(640, 420);
    }

    // The item texts in list order, so a whole list can be compared at once.
    static std::vector<std::string> Items(const QListWidget *list)
    {
        std::vector<std::string> items;
        for (int i = 0; i < list->count(); ++i)
            items.push_back(list->item(i)->text().toStdString());
        return items;
    }
    // The numbers (from 1) of the ticked items.
    static std::vector<int> Ticked(const QListWidget *list)
    {
        std::vector<int> ticked;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                ticked.push_back(i + 1);
        return ticked;
    }
    // Unticks every item first, then ticks the given numbers counted from 1. The result is exactly
    // those numbers, whatever was ticked before.
    static void Tick(QListWidget *list, std::initializer_list<int> numbers)
    {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
        for (int n : numbers)
            list->item(n - 1)->setCheckState(Qt::Checked);
    }
    // The counts the current device's application layer reports. They are checked against what the
    // page lists.
    int SettingCount() { return GlobalDeviceManager.GetDevice(CurrentDevice)->GetApplicationLayer()->GetSettingCount(); }
    int TSCount() { return GlobalDeviceManager.GetDevice(CurrentDevice)->GetApplicationLayer()->GetTSCount(); }

    std::shared_ptr<devsim::Iec101ParameterStore> parameters;
    TfmmConfigFrame frame;
};

} // namespace

TEST_F(ConfigFrameTest, MasksAndDebounceAreWrittenAsTheDeviceSeesThemAndReadBack)
{
    // What each device holds of the record, as bytes in their order.
    struct Case
    {
        const char *name;
        std::uint8_t address;
        int tsItems; // the device's TS inputs, at most the 8 the mask holds
        // held reads the record's bytes from the simulated device and hold stores them there, both
        // bypassing the page.
        std::function<std::vector<std::uint8_t>()> held;
        std::function<void(const std::vector<std::uint8_t> &)> hold;
    };
    // Reads two registers from kMaskRegister and splits each one low byte first. So the register
    // pair {0x8001, 0x8003} becomes the bytes {0x01, 0x80, 0x03, 0x80}.
    auto modbusHeld = [this](std::size_t device) {
        return [this, device] {
            const std::vector<std::uint16_t> words = Registers(kMaskRegister, 2, device);
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(words[0] & 0xFF),
                                             static_cast<std::uint8_t>(words[0] >> 8),
                                             static_cast<std::uint8_t>(words[1] & 0xFF),
                                             static_cast<std::uint8_t>(words[1] >> 8)};
        };
    };
    // The inverse of modbusHeld: bytes 0 and 1 form the first register and bytes 2 and 3 form the
    // second, the odd byte going high.
    auto modbusHold = [this](std::size_t device) {
        return [this, device](const std::vector<std::uint8_t> &b) {
            com1.Device(device).SetRegisters(kMaskRegister, {static_cast<std::uint16_t>(b[0] | b[1] << 8),
                                                             static_cast<std::uint16_t>(b[2] | b[3] << 8)});
        };
    };
    const std::vector<Case> cases = {
        {"RV7702-AM over Modbus", 1, 8, modbusHeld(0), modbusHold(0)},
        {"TP90 over Modbus", 3, 4, modbusHeld(2), modbusHold(2)},
        {"RV7702-AM over IEC", kIecAddress, 8, [this] { return parameters->Value(kMaskParameter).value_or(devsim::Bytes{}); },
         [this](const std::vector<std::uint8_t> &b) { parameters->Set(kMaskParameter, b); }},
    };
    // Without IEC polling enabled, Find could not reach the IEC case's address.
    GlobalDeviceManager.UseModbusAndIEC101();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Find(c.address);
        // Zeroing the record first means the activation reads a known state and the later write
        // must set each bit itself.
        c.hold({0, 0, 0, 0});
        frame.Activate();
        ASSERT_TRUE(Messages().empty()) << Messages().front();
        ASSERT_TRUE(frame.SettingGroupBox->isVisibleTo(&frame));
        ASSERT_EQ(SettingCount(), 16);
        std::vector<std::string> settings;
        for (int n = 1; n <= 16; ++n)
            settings.push_back("Уст" + std::to_string(n));
        EXPECT_EQ(Items(frame.SettingCheckList), settings);
        EXPECT_EQ(Items(frame.TUCheckList).front(), "ТС1");
        ASSERT_EQ(frame.TUCheckList->count(), c.tsItems) << "device's TS inputs: " << TSCount();

        // Setpoints 1 and 16, the first and the last TS input, 500 ms: 128 units.
        Tick(frame.SettingCheckList, {1, 16});
        // Ticks the first and the last TS item, so the TS mask's width follows the device's TS
        // count.
        Tick(frame.TUCheckList, {1, c.tsItems});
        // With 8 TS items this is 1 | 1 << 7 = 0x81. With the TP90's 4 items it is 1 | 1 << 3 =
        // 0x09.
        const auto tsMask = static_cast<std::uint8_t>(1u | 1u << (c.tsItems - 1));
        frame.TrillContactTCTime->setValue(500);
        frame.SetConfigToolButton->click();
        EXPECT_TRUE(Messages().empty()) << Messages().front();
        // Setpoint 1 sets bit 0 of byte 0 and setpoint 16 sets bit 7 of byte 1. The debounce byte
        // is last: 500 ms / 3.90625 ms per unit = 128 = 0x80.
        EXPECT_EQ(c.held(), (std::vector<std::uint8_t>{0x01, 0x80, tsMask, 0x80}));

        // What the device holds is shown again: setpoint 2, TS 3, 4 units.
        c.hold({0x02, 0x00, 0x04, 0x04});
        frame.GetConfigToolButton->click();
        EXPECT_TRUE(Messages().empty()) << Messages().front();
        EXPECT_EQ(Ticked(frame.SettingCheckList), (std::vector<int>{2}));
        EXPECT_EQ(Ticked(frame.TUCheckList), (std::vector<int>{3}));
        EXPECT_EQ(frame.TrillContactTCTime->value(), 16) << "4 units are 15.625 ms";
        // Only the first case saves a picture of the page.
        if (c.address == 1) {
            frame.show();
            SaveWindowPng(frame, "alarm_mask_page");
            frame.hide();
        }
    }
    EXPECT_EQ(ui.ArgumentsOf("ShowMainReadyStatus").front(), "0 <none>");
}

TEST_F(ConfigFrameTest, DebounceTimesStayWithinTheByte)
{
    struct Case
    {
        int typed;           // milliseconds in the edit
        std::uint8_t units;  // what the device receives
        int readBack;        // milliseconds shown after a read
        bool limited;        // the user is told the time was limited
    };
    // Units are milliseconds / 3.90625 rounded to nearest, capped at 255, and read back rounded
    // again. For example, 1 ms gives 0 units, and 2 ms gives 1 unit, shown as 4 ms. 997 ms and
    // above give 255 units, shown as 996 ms, and the user is told of the limit.
    const std::vector<Case> cases = {
        {0, 0, 0, false},     {1, 0, 0, false},       {2, 1, 4, false},    {500, 128, 500, false},
        {996, 255, 996, false}, {997, 255, 996, true},  {998, 255, 996, true},  {999, 255, 996, true},
    };
    Find(1);
    frame.Activate();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Calls are cleared each round, so a limit message from one case does not leak into the
        // next.
        ui.ClearCalls();
        frame.TrillContactTCTime->setValue(c.typed);
        ASSERT_EQ(frame.TrillContactTCTime->value(), c.typed) << "the edit offers up to 999 ms";
        ASSERT_TRUE(frame.WriteConfig());
        // The debounce time is the high byte of the second register.
        EXPECT_EQ(Registers(kMaskRegister + 1, 1)[0] >> 8, c.units);
        if (c.limited) {
            EXPECT_EQ(Messages(),
                      (std::vector<std::string>{"Внимание: Время дребезга ТС не может превышать 996 ms: записано 996 ms"}));
            EXPECT_EQ(frame.TrillContactTCTime->value(), 996) << "the edit shows what was written";
        } else {
            EXPECT_TRUE(Messages().empty());
        }
        ASSERT_TRUE(frame.ReadConfig());
        EXPECT_EQ(frame.TrillContactTCTime->value(), c.readBack);
    }
}

// A time longer than the field takes is refused where it is typed, with the
// range: a fourth digit never goes to the device cut to three.
TEST_F(ConfigFrameTest, ADebounceTimeBeyondTheFieldIsRefusedWhereTyped)
{
    Find(1);
    frame.Activate();
    // Each entry is a label, the edit, the text typed, the text the edit keeps, and the message
    // shown. A typed 1000 keeps only 100 and names the range 0 to 999, while 999 is taken
    // silently.
    ExpectRefusals({
        {"1000 ms", frame.TrillContactTCTime, "1000", "100", "Введите целое число от 0 до 999"},
        {"999 ms", frame.TrillContactTCTime, "999", "999", ""},
    });
}

TEST_F(ConfigFrameTest, FailuresAreToldAndResetThePage)
{
    Find(1);
    // Low word 0x0003 ticks setpoints 1 and 2. In the high word 0x8001, byte 0x01 ticks TS 1 and
    // byte 0x80 is 128 units, which is 500 ms.
    com1.Device().SetRegisters(kMaskRegister, {0x0003, 0x8001});
    frame.Activate();
    ASSERT_EQ(Ticked(frame.SettingCheckList), (std::vector<int>{1, 2}));
    ASSERT_EQ(frame.TrillContactTCTime->value(), 500);

    // A refused write: nothing stored, the page reset.
    com1.Device().InjectFault(devsim::Fault(devsim::FaultKind::Exception, 4));
    frame.SetConfigToolButton->click();
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Ошибка: Ошибка записи конфигурации: Ошибка  критическая ошибка устройства(Код 4)"}));
    // The registers still hold what was set before, so the refused write changed nothing.
    EXPECT_EQ(Registers(kMaskRegister, 2), (std::vector<std::uint16_t>{0x0003, 0x8001}));
    EXPECT_TRUE(Ticked(frame.SettingCheckList).empty());
    EXPECT_EQ(frame.SettingCheckList->count(), 16) << "the items stay, unticked";
    // The reset page shows 0 ms instead of the 500 ms read earlier.
    EXPECT_EQ(frame.TrillContactTCTime->value(), 0);

    // The device still refuses: the read fails the same way.
    frame.Activate();
    EXPECT_EQ(Messages().back(), "Ошибка: Ошибка чтения конфигурации: Ошибка  критическая ошибка устройства(Код 4)");
    EXPECT_EQ(frame.TrillContactTCTime->value(), 0);

    // No device at CurrentDevice.
    CurrentDevice = -1;
    frame.Activate();
    EXPECT_EQ(Messages().back(), "Ошибка: Ошибка не могу получить доступ к порту");
    // Calls were never cleared in this test, so the three messages are the write failure, the read
    // failure and the port failure, in that order.
    EXPECT_EQ(Messages().size(), 3u);
}

TEST_F(ConfigFrameTest, TheRv7702FrameOffersThePageToDevicesWithTheRecord)
{
    TCommon7702DeviceFrame common;
    AddConfigurationPages(common);
    common.resize(900, 600);
    common.show();
    // The page is looked up by its object name among the frame's children.
    auto *page = common.findChild<TfmmConfigFrame *>(QStringLiteral("fmmConfigFrame1"));
    ASSERT_NE(page, nullptr);
    QTabWidget *options = common.OptionTabControl;
    const int index = options->indexOf(page);
    ASSERT_GE(index, 0);
    EXPECT_EQ(options->tabText(index), QStringLiteral("Конфигурация"));

    common.SelectDevice(Find(2));
    // Address 2 has device code 23, for which the tab is hidden.
    EXPECT_FALSE(options->isTabVisible(index)) << "an RV7702-B keeps no masks";

    // Register index 0 is address 1. Setting setpoint 1 before selecting shows whether the page
    // reads the device when shown.
    com1.Device(0).SetRegisters(kMaskRegister, {0x0001, 0x0000});
    common.SelectDevice(Find(1));
    EXPECT_TRUE(options->isTabVisible(index));
    common.ShowPageByTag(Rv7702PageTag::Options, false);
    // Making the tab current is what leads to the read. Setpoint 1 ticked with no message shows
    // the read succeeded.
    options->setCurrentIndex(index);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Ticked(page->SettingCheckList), (std::vector<int>{1}));
}

TEST_F(ConfigFrameTest, ADeviceWhoseLinkCannotCarryTheRecordIsNotAsked)
{
    GlobalDeviceManager.UseModbusAndIEC101();
    // The second IEC device, given personality code 33, has no parameter store.
    Find(kIecTP90Address);
    frame.Activate();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    // Both commands are disabled on activation without any message, so the device is never asked
    // for the record.
    EXPECT_FALSE(frame.GetConfigToolButton->isEnabled());
    EXPECT_FALSE(frame.SetConfigToolButton->isEnabled());

    // The next device that carries it gets the commands back.
    Find(1);
    // Reactivating for address 1 must re-enable both buttons. A page left disabled by the previous
    // device would fail here.
    frame.Activate();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_TRUE(frame.GetConfigToolButton->isEnabled());
    EXPECT_TRUE(frame.SetConfigToolButton->isEnabled());
}

TEST_F(ConfigFrameTest, ADeviceWithoutJournalsGetsOnlyTheDebounceTime)
{
    // An RV7702-A keeps the record but no journal: the masks go out as 0.
    Find(4);
    // Every mask bit is set and the debounce byte is 0x80 (500 ms). Only the debounce time should
    // reach the page.
    com1.Device(3).SetRegisters(kMaskRegister, {0xFFFF, 0x80FF});
    frame.Activate();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_FALSE(frame.SettingGroupBox->isVisibleTo(&frame));
    // RzGroupBox2 is hidden along with the setpoint group.
    EXPECT_FALSE(frame.RzGroupBox2->isVisibleTo(&frame));
    EXPECT_EQ(frame.SettingCheckList->count(), 0);
    EXPECT_EQ(frame.TrillContactTCTime->value(), 500);

    frame.TrillContactTCTime->setValue(4);
    ASSERT_TRUE(frame.WriteConfig());
    // Although the device held 0xFF mask bytes, both mask bytes are written as 0. 4 ms rounds to 1
    // unit, which lands in the high byte as 0x0100.
    EXPECT_EQ(Registers(kMaskRegister, 2, 3), (std::vector<std::uint16_t>{0x0000, 0x0100}));
}
