// The RV7702 frame's "Опции" sub-page against a simulated line: address,
// speed and parity changes with their three outcomes, data fixation, the
// counter password and the clears as the device receives them.

#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/modbus/modbus_application_layer.h"
#include "devsim/tcp_server.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/pages/configuration_pages.h"
#include "frames/rv7702/options_sub_page.h"
#include "shell/number_edit.h"
#include "support/event_waits.h"
#include "support/typed_refusal.h"
#include "frames/configuration_fixture.h"
#include "common/settings_store.h"
#include "transport/tcpip_connection.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kFixDataRegister = 0x8000;
constexpr std::uint16_t kClearStateRegister = 0x8001;
constexpr std::uint16_t kClearTULatchRegister = 0x8002;
constexpr std::uint16_t kClearCommand = 15;
constexpr std::uint32_t kDevicePassword = 123456;

const std::string kDeviceNotFound = "Ошибка: Устройство не найдено";

class OptionsSubPageTest : public ConfigurationFrameTest
{
protected:
    OptionsSubPageTest()
        : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                                  {.Address = 2, .DeviceCode = 4105, .Firmware = 1, .Baud = 115200}})
    {
        AddConfigurationPages(frame);
        page = frame.findChild<TOptionsSubPage *>(QStringLiteral("OptionSubTabSheet"));
    }

    // Lists the device, binds the frame to it and loads the page.
    void Open()
    {
        ASSERT_NE(page, nullptr);
        frame.SelectDevice(Find(1));
        page->LoadOptionsPage();
        ui.ClearCalls();
        com1.Device().ClearReceived();
    }

    zvkTDevice &Listed() { return *GlobalDeviceManager.GetDevice(0); }
    bool Removed() const { return !ui.ArgumentsOf("DeleteCurrentDeviceNode").empty(); }

    TCommon7702DeviceFrame frame;
    TOptionsSubPage *page = nullptr;
};

// A layer that allows neither parity nor fixation and has no relocation
// table, as the IEC 60870-5-101 layers answer.
class NoParityNoTableLayer : public zvkTModbusApplicationLayer
{
public:
    bool SupportsParityAndFixData() const override { return false; }
    std::int32_t GetRelocationTableSize() const override { return 0; }
};

} // namespace

TEST_F(OptionsSubPageTest, PageIsFilledFromTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(frame.OptionTabControl->tabText(0), QStringLiteral("Опции"));
    EXPECT_EQ(page->DeviceAddressCalcEdit->Value(), 1);
    EXPECT_EQ(page->SpeedComboBox->currentText(), QStringLiteral("115200"));
    EXPECT_EQ(page->ParityComboBox->count(), 4);
    EXPECT_EQ(page->ParityComboBox->itemText(0), QStringLiteral("1-8-Even-1"));
    EXPECT_EQ(page->ProtocolComboBox->currentText(), QStringLiteral("Modbus"));
    EXPECT_TRUE(page->AddressGroup->isEnabled());
    EXPECT_FALSE(page->TCPIPGroup->isEnabled()) << "a device on a serial line has no TCP/IP address";
    EXPECT_TRUE(page->FixDataGroup->isEnabled());
    EXPECT_TRUE(page->RelocationTableGroup->isEnabled());
    EXPECT_TRUE(frame.FixDataToolButton->isEnabled());
    EXPECT_TRUE(page->ClearEnergyButton->isEnabled());
}

// Which groups and buttons are offered follows what the device's layer says.
TEST_F(OptionsSubPageTest, GroupsFollowWhatTheLayerAllows)
{
    ASSERT_NE(page, nullptr);
    const int meter = Find(1);
    const int module = Find(2);
    struct Case
    {
        const char *name;
        int index;
        bool replaceLayer;
        bool passwordAndClears;
        bool parityFixAndTable;
    };
    const Case cases[] = {
        {"RV7702 meter", meter, false, true, true},
        {"KX4105 module: no counters", module, false, false, true},
        {"layer without parity, fixation or table", module, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.replaceLayer)
            GlobalDeviceManager.GetDevice(c.index)->SetApplicationLayer(std::make_unique<NoParityNoTableLayer>());
        frame.SelectDevice(c.index);
        page->LoadOptionsPage();
        EXPECT_EQ(page->SetCountPaswordButton->isEnabled(), c.passwordAndClears);
        EXPECT_EQ(page->ClearTCCountButton->isEnabled(), c.passwordAndClears);
        EXPECT_EQ(page->ClearEnergyButton->isEnabled(), c.passwordAndClears);
        EXPECT_EQ(page->ParityGroup->isEnabled(), c.parityFixAndTable);
        EXPECT_EQ(page->FixDataGroup->isEnabled(), c.parityFixAndTable);
        EXPECT_EQ(frame.FixDataToolButton->isEnabled(), c.parityFixAndTable);
        EXPECT_EQ(frame.FixData->isEnabled(), c.parityFixAndTable);
        EXPECT_EQ(page->RelocationTableGroup->isEnabled(), c.parityFixAndTable);
        EXPECT_TRUE(page->AddressGroup->isEnabled());
        EXPECT_FALSE(page->TCPIPGroup->isEnabled());
    }
}

// Address changes: taken; refused, and the device is still found at its old
// address and stays listed; and a device that stopped answering altogether.
TEST_F(OptionsSubPageTest, AddressChangeOutcomes)
{
    struct Case
    {
        const char *name;
        std::optional<devsim::Fault> fault;
        std::uint8_t deviceAddressAfter;
        std::uint64_t listedAddressAfter;
        bool removed;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"taken", std::nullopt, 7, 7, false, {}},
        {"refused", devsim::Fault{devsim::FaultKind::Exception, 4, {}, 1}, 1, 1, false, {"Ошибка: Адрес не установлен"}},
        {"silent", devsim::Fault{devsim::FaultKind::Silence}, 1, 7, true,
         {"Ошибка: Адрес не установлен", kDeviceNotFound}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        com1.Device().ClearFaults();
        GlobalDeviceManager.Clear();
        ASSERT_EQ(com1.Device().Address(), 1);
        ASSERT_NO_FATAL_FAILURE(Open());
        if (c.fault)
            com1.Device().InjectFault(*c.fault);
        page->DeviceAddressCalcEdit->SetValue(7);
        page->SetAddressButton->click();
        EXPECT_EQ(com1.Device().Address(), c.deviceAddressAfter);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(Removed(), c.removed);
        EXPECT_FALSE(ui.IsMainWindowDisabled());
        if (!c.removed) {
            EXPECT_EQ(Listed().GetAddress(), c.listedAddressAfter);
            EXPECT_EQ(page->DeviceAddressCalcEdit->Value(), static_cast<std::int64_t>(c.listedAddressAfter));
            EXPECT_TRUE(Listed().CheckIdentity(1, 0)) << "the listed device answers at the address it holds";
        }
        if (com1.Device().Address() != 1) {
            // Move the device back for the next case.
            EXPECT_TRUE(Listed().GetApplicationLayer()->ChangeAddress(1));
            com1.Device().ClearReceived();
            ASSERT_TRUE(PumpEventsUntil([&] { return com1.Device().Address() == 1; }));
        }
    }
}

// Speed changes: taken (after the settling wait and ten good answers);
// refused, with the program's speed back and the device answering at it;
// lost.
TEST_F(OptionsSubPageTest, SpeedChangeOutcomes)
{
    struct Case
    {
        const char *name;
        std::optional<devsim::Fault> fault;
        std::uint32_t deviceBaudAfter;
        std::uint64_t listedBaudAfter;
        bool removed;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"taken", std::nullopt, 9600, 9600, false, {}},
        {"refused", devsim::Fault{devsim::FaultKind::Exception, 4, {}, 1}, 115200, 115200, false,
         {"Ошибка: Скорость не установлена"}},
        {"silent", devsim::Fault{devsim::FaultKind::Silence}, 115200, 115200, true,
         {"Ошибка: Скорость не установлена", kDeviceNotFound}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        com1.Device().ClearFaults();
        GlobalDeviceManager.Clear();
        ASSERT_EQ(com1.Device().Baud(), 115200u);
        ASSERT_NO_FATAL_FAILURE(Open());
        if (c.fault)
            com1.Device().InjectFault(*c.fault);
        page->SpeedComboBox->setCurrentText(QStringLiteral("9600"));
        page->DeviceSetSpeedButton->click();
        EXPECT_EQ(com1.Device().Baud(), c.deviceBaudAfter);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(Removed(), c.removed);
        if (!c.removed) {
            EXPECT_EQ(Listed().GetBaudRate(), c.listedBaudAfter);
            EXPECT_EQ(page->SpeedComboBox->currentText().toULongLong(), c.listedBaudAfter);
        }
        if (com1.Device().Baud() != 115200) {
            com1.Device().ClearFaults();
            EXPECT_TRUE(Listed().GetApplicationLayer()->ChangeBaudRate(115200));
            ASSERT_TRUE(PumpEventsUntil([&] { return com1.Device().Baud() == 115200; }));
        }
    }
}

TEST_F(OptionsSubPageTest, ParityChangeIsSentWithTheLineAccessMode)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    page->ParityComboBox->setCurrentIndex(3);
    page->SetParityButton->click();
    EXPECT_EQ(com1.Device().Parity(), 3);
    EXPECT_EQ(com1.Device().AccessMode(), std::optional<std::uint16_t>(1));
    EXPECT_EQ(Listed().GetParityMode(), 3u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(OptionsSubPageTest, FixationReachesTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    page->FixDataButton->click();
    EXPECT_EQ(Registers(kFixDataRegister, 1), std::vector<std::uint16_t>{15});
    EXPECT_TRUE(Messages().empty());

    com1.Device().SetRegister(kFixDataRegister, 0);
    frame.FixDataToolButton->click();
    EXPECT_EQ(Registers(kFixDataRegister, 1), std::vector<std::uint16_t>{15}) << "the data page's tool button";

    com1.Device().InjectFault(devsim::Fault{devsim::FaultKind::Exception, 4, {}, 1});
    page->FixDataButton->click();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка: Ошибка данные не зафиксированы: Ошибка  критическая "
                                                   "ошибка устройства(Код 4)"});
}

// The counter clears reach the device only under the clearing access mode
// (and its password where the device wants one); the register clears write
// their command word.
TEST_F(OptionsSubPageTest, ClearsAreSentUnderTheClearingAccessMode)
{
    com1.Device().SetClearNeedsPassword(true);
    ASSERT_NO_FATAL_FAILURE(Open());

    dialogs.AnswerPassword(kDevicePassword);
    page->ClearEnergyButton->click();
    EXPECT_EQ(com1.Device().ClearCount(), 1u);
    EXPECT_EQ(com1.Device().AccessMode(), std::optional<std::uint16_t>(5));
    dialogs.AnswerPassword(kDevicePassword);
    page->ClearTCCountButton->click();
    EXPECT_EQ(com1.Device().ClearCount(), 2u);
    page->TULockClearButton->click();
    page->CPUStateClearButton->click();
    EXPECT_EQ(Registers(kClearStateRegister, 2), (std::vector<std::uint16_t>{kClearCommand, kClearCommand}));
    EXPECT_TRUE(Messages().empty());

    // What the device answers a clear it refuses is told with the message;
    // an entry that is no 32-bit password is refused unsent, with what the
    // command takes.
    const std::string notCleared = "Ошибка: Ошибка не могу очистить счетчики энергии";
    const std::string refusedByDevice = ": Ошибка  критическая ошибка устройства(Код 4)";
    const std::string takes = ". Введите пароль от 0 до 4294967295 или -1 (без пароля)";
    struct Refused
    {
        const char *name;
        std::optional<std::int64_t> password;
        bool sent;
        std::vector<std::string> messages;
    };
    const Refused refused[] = {
        {"cancelled", std::nullopt, false, {}},
        {"wrong password", 654321, true, {notCleared + refusedByDevice}},
        // Sent as 0xFFFFFFFF, which is not this device's password.
        {"no password", -1, true, {notCleared + refusedByDevice}},
        {"below -1", -2, false, {notCleared + takes}},
        // 2^32 + 123456 would reach the device as 123456.
        {"above 32 bits", 4295090752, false, {notCleared + takes}},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.name);
        ui.ClearCalls();
        com1.Device().ClearReceived();
        const std::size_t asked = dialogs.Requests().size();
        dialogs.AnswerPassword(r.password);
        page->ClearEnergyButton->click();
        EXPECT_EQ(com1.Device().ClearCount(), 2u);
        EXPECT_EQ(com1.Device().RequestCount() > 0, r.sent);
        EXPECT_EQ(Messages(), r.messages);
        EXPECT_EQ(std::vector<std::string>(dialogs.Requests().begin() + static_cast<std::ptrdiff_t>(asked),
                                           dialogs.Requests().end()),
                  std::vector<std::string>{"InputPassword"});
    }
}

TEST_F(OptionsSubPageTest, CounterPasswordChange)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // 2^32 + 777 would set the password 777.
    dialogs.AnswerPasswordChange(std::pair<std::int64_t, std::int64_t>{kDevicePassword, 4294968073});
    page->SetCountPaswordButton->click();
    EXPECT_EQ(com1.Device().RequestCount(), 0u);
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "Ошибка: Ошибка не могу изменить пароль. Введите пароль от 0 до 4294967295"});
    EXPECT_EQ(com1.Device().CounterPassword(), kDevicePassword);

    ui.ClearCalls();
    dialogs.AnswerPasswordChange(std::pair<std::int64_t, std::int64_t>{kDevicePassword, 777});
    page->SetCountPaswordButton->click();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(com1.Device().CounterPassword(), 777u);
}

TEST_F(OptionsSubPageTest, PortHeldByAnotherExchange)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    zvkTApplicationLayer &other = *Listed().GetApplicationLayer();
    ASSERT_TRUE(other.LockPort(1));
    page->TULockClearButton->click();
    other.UnlockPort();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка: Не могу получить доступ к порту"});
    EXPECT_EQ(com1.Device().RequestCount(), 0u);

    ui.ClearCalls();
    page->TULockClearButton->click();
    EXPECT_TRUE(Messages().empty()) << "the port was given back";
    EXPECT_EQ(Registers(kClearTULatchRegister, 1), std::vector<std::uint16_t>{kClearCommand});
}

TEST_F(OptionsSubPageTest, ProtocolChange)
{
    constexpr std::uint16_t kProtocolRegister = 0x8013;
    const std::string ask = "Сообщение: Вы уверены что хотите сменить протокол?";
    const std::string askLost =
        "Сообщение: Вы уверены что хотите сменить протокол (устройство будет потеряно для программы)?";
    struct Case
    {
        const char *name;
        std::int32_t code;
        MessageBoxResult answer;
        bool sent;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"cancelled", PROTOCOL_CODE_MODBUS, MessageBoxResult::Cancel, false, {ask}},
        {"Modbus again", PROTOCOL_CODE_MODBUS, MessageBoxResult::Ok, true, {ask}},
        {"FT.3: written, never checked", PROTOCOL_CODE_FT3, MessageBoxResult::Ok, true, {askLost}},
    };
    ASSERT_NO_FATAL_FAILURE(Open());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui.ClearCalls();
        com1.Device().SetRegister(kProtocolRegister, 0);
        com1.Device().ClearReceived();
        ui.AnswerMessageBox(c.answer);
        EXPECT_EQ(frame.DataDirector.SetProtocol(c.code), TVisualDeviceDataDirector::ParameterSet);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(Registers(kProtocolRegister, 1), std::vector<std::uint16_t>{static_cast<std::uint16_t>(c.sent ? c.code : 0)});
        EXPECT_FALSE(Removed());
        ASSERT_NE(Listed().GetApplicationLayer(), nullptr);
    }
    // Only the access mode and the protocol word went out for FT.3.
    EXPECT_EQ(com1.Device().RequestCount(), 2u);
}

// An address or mask the device cannot work with is told, naming what is
// needed, and nothing at all is written: an address written with a mask the
// device refuses would leave it on the new address with a mask of 0.0.0.0,
// and a mask with holes or an address no host may hold takes it off the
// network. An accepted pair is written and the device checked.
TEST_F(OptionsSubPageTest, TcpIpAddressChange)
{
    // The address's two registers, then the mask's.
    constexpr std::uint16_t kIPAddressRegister = 0x8014;
    const std::string range = ". Введите четыре числа от 0 до 255 через точку";
    const std::string addressNotSet = "Ошибка: TCPIP адрес  не установлен";
    const std::string maskNotSet = "Ошибка: TCPIP маска  не установлена";
    const std::string needHost = addressNotSet + ". Нужен адрес устройства: не 0.0.0.0 и меньше 224.0.0.0";
    const std::string needMask =
        maskNotSet + ". Нужна маска из единиц подряд от старшего разряда, например 255.255.255.0";
    const std::string needHostOf =
        addressNotSet + ". Нужен адрес устройства, а не адрес сети и не широковещательный адрес для маски ";
    const std::string loopback =
        addressNotSet + ". Адреса 127.x.x.x (петля) ведут обратно в этот компьютер, устройство там недоступно";
    const std::string thisNetwork =
        addressNotSet + ". Адреса 0.x.x.x означают «эта сеть» и не бывают адресом устройства";
    const std::string noHostIn = maskNotSet + ". Маска ";
    const std::string leavesNoHost = " не оставляет в сети адреса для устройства";
    struct Case
    {
        const char *name;
        const char *address;
        const char *mask;
        std::string message; // empty: written
        std::vector<std::uint16_t> registers;
    };
    const Case cases[] = {
        {"address no number", "999.1.1.1", "255.255.255.0", addressNotSet + range, {}},
        {"mask no number", "10.0.0.5", "255.255.300.0", maskNotSet + range, {}},
        {"mask of twelve nines", "192.168.5.17", "999.999.999.999", maskNotSet + range, {}},
        {"zero address, mask of nines", "0.0.0.0", "99.99.99.99", needHost, {}},
        {"mask of nines", "10.0.0.5", "99.99.99.99", needMask, {}},
        {"mask with a hole", "10.0.0.5", "255.0.255.0", needMask, {}},
        {"zero mask", "10.0.0.5", "0.0.0.0", needMask, {}},
        {"broadcast address", "255.255.255.255", "255.255.255.0", needHost, {}},
        {"multicast address", "224.0.0.1", "255.255.255.0", needHost, {}},
        {"network address", "10.0.0.0", "255.255.255.0", needHostOf + "255.255.255.0", {}},
        {"broadcast of the network", "10.0.1.255", "255.255.254.0", needHostOf + "255.255.254.0", {}},
        {"loopback", "127.0.0.1", "255.0.0.0", loopback, {}},
        {"loopback, last of the block", "127.255.255.254", "255.255.255.0", loopback, {}},
        {"this network", "0.1.2.3", "255.255.255.0", thisNetwork, {}},
        {"mask /31", "10.0.0.6", "255.255.255.254", noHostIn + "255.255.255.254" + leavesNoHost, {}},
        {"mask /32", "10.0.0.6", "255.255.255.255", noHostIn + "255.255.255.255" + leavesNoHost, {}},
        {"accepted /30", "10.0.0.5", "255.255.255.252", "", {0x0005, 0x0A00, 0xFFFC, 0xFFFF}},
        {"accepted just above loopback", "128.0.0.1", "255.255.0.0", "", {0x0001, 0x8000, 0x0000, 0xFFFF}},
        {"accepted /24", "10.0.0.6", "255.255.255.0", "", {0x0006, 0x0A00, 0xFF00, 0xFFFF}},
        {"accepted /16 ending in 0", "172.16.1.0", "255.255.0.0", "", {0x0100, 0xAC10, 0x0000, 0xFFFF}},
    };
    ASSERT_NO_FATAL_FAILURE(Open());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui.ClearCalls();
        com1.Device().ClearReceived();
        const int result = frame.DataDirector.SetTCPIPAddress(c.address, c.mask);
        EXPECT_FALSE(Removed());
        if (c.message.empty()) {
            EXPECT_EQ(result, TVisualDeviceDataDirector::ParameterSet);
            EXPECT_EQ(Messages(), std::vector<std::string>{});
            EXPECT_EQ(Registers(kIPAddressRegister, 4), c.registers);
        } else {
            EXPECT_EQ(result, TVisualDeviceDataDirector::ParameterLost);
            EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
            EXPECT_TRUE(com1.Device().ReceivedPdus().empty()) << "a refused pair sends nothing";
        }
    }
}

// The address and mask edits keep groups of three places (a digit each) at
// fixed positions: what the user types lands in its group, an
// address read from the device shows group by group, and the button sends
// the address as the edit shows it.
TEST_F(OptionsSubPageTest, TcpIpEditsKeepTheirGroups)
{
    constexpr std::uint16_t kIPAddressRegister = 0x8014;
    ASSERT_NO_FATAL_FAILURE(Open());
    for (QLineEdit *edit : {page->TCPIPAddressEdit, page->TCPIPMaskEdit})
        EXPECT_TRUE(edit->inputMask().startsWith(QStringLiteral("###.###.###.###"))) << edit->objectName().toStdString();
    TCommon7702DeviceFrame other;
    AddConfigurationPages(other);
    auto *unloaded = other.findChild<TOptionsSubPage *>(QStringLiteral("OptionSubTabSheet"));
    ASSERT_NE(unloaded, nullptr);
    EXPECT_EQ(unloaded->TCPIPAddressEdit->displayText(), QStringLiteral("192.165.1  .1  "));
    EXPECT_EQ(unloaded->TCPIPMaskEdit->displayText(), QStringLiteral("255.255.255.0  "));

    struct Case
    {
        const char *typed;
        const char *shown;
        const char *text;
    };
    const Case cases[] = {
        {"192168001020", "192.168.001.020", "192.168.001.020"},
        {"10.0.0.7", "10 .0  .0  .7  ", "10.0.0.7"},
        {"a1-2+3", "123.   .   .   ", "123..."},
        {"+1.2.3.4", "1  .2  .3  .4  ", "1.2.3.4"},
    };
    // Typed where the group takes input: a page not loaded for a serial device.
    QLineEdit *typedInto = unloaded->TCPIPAddressEdit;
    ASSERT_TRUE(typedInto->isEnabled());
    for (const Case &c : cases) {
        typedInto->selectAll();
        QTest::keyClick(typedInto, Qt::Key_Delete);
        typedInto->home(false);
        QTest::keyClicks(typedInto, QString::fromLatin1(c.typed));
        EXPECT_EQ(typedInto->displayText(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_EQ(typedInto->text(), QString::fromLatin1(c.text)) << c.typed;
    }

    page->TCPIPAddressEdit->setText(QStringLiteral("10.0.0.6"));
    EXPECT_EQ(page->TCPIPAddressEdit->displayText(), QStringLiteral("10 .0  .0  .6  "));
    page->TCPIPMaskEdit->setText(QStringLiteral("255.255.255.0"));
    page->TCPIPButtonClick();
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(Registers(kIPAddressRegister, 2), (std::vector<std::uint16_t>{0x0006, 0x0A00}));
}

// A group above 255 or a sign is refused where it is typed, with the range,
// in the address and in the mask; a whole address is taken as typed, with
// or without its dots.
TEST_F(OptionsSubPageTest, AnAddressOrMaskGroupAbove255IsRefusedWhereTyped)
{
    // Typed where the group takes input: a page not loaded for a serial device.
    TCommon7702DeviceFrame other;
    AddConfigurationPages(other);
    auto *unloaded = other.findChild<TOptionsSubPage *>(QStringLiteral("OptionSubTabSheet"));
    ASSERT_NE(unloaded, nullptr);
    const QString range = QStringLiteral("Введите четыре числа от 0 до 255 через точку");
    struct Case
    {
        const char *name;
        QLineEdit *edit;
        const char *typed;
        const char *text;
        bool refused;
    };
    const Case cases[] = {
        {"address typed whole", unloaded->TCPIPAddressEdit, "192168005017", "192.168.005.017", false},
        {"mask of nines", unloaded->TCPIPMaskEdit, "999999999999", "99...", true},
        {"address 256", unloaded->TCPIPAddressEdit, "10.0.0.256", "10.0.0.25", true},
        {"mask with a sign", unloaded->TCPIPMaskEdit, "255.-255", "255.255..", true},
        {"mask typed whole", unloaded->TCPIPMaskEdit, "255255255000", "255.255.255.000", false},
        // The dot after a full group, which the edit has stepped over already.
        {"address typed with dots", unloaded->TCPIPAddressEdit, "192.168.100.200", "192.168.100.200", false},
        {"mask typed with dots", unloaded->TCPIPMaskEdit, "255.255.255.0", "255.255.255.0", false},
    };
    for (const Case &c : cases) {
        const TypedRefusal seen = TypeAndSeeRefusal(c.edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.edit->text(), QString::fromLatin1(c.text)) << c.name;
        EXPECT_EQ(seen.refusal, c.refused ? range : QString()) << c.name;
    }
}

// An address the device cannot take is refused in the edit: a zero cannot be
// typed, and an empty edit is refused at the button with the range; nothing
// goes to the device.
// The edits' mask lets a sign in and the text parser reads "+1" as 1: an
// address or mask holding a sign is refused before anything is sent.
TEST_F(OptionsSubPageTest, ASignedAddressOrMaskIsNeverSent)
{
    struct Case
    {
        const char *address;
        const char *mask;
        const char *message;
    };
    const Case cases[] = {
        {"+1.2.3.4", "255.255.255.0", "Ошибка: TCPIP адрес  не установлен: в адресе допустимы только цифры"},
        {"10.0.0.+6", "255.255.255.0", "Ошибка: TCPIP адрес  не установлен: в адресе допустимы только цифры"},
        {"-1.2.3.4", "255.255.255.0", "Ошибка: TCPIP адрес  не установлен: в адресе допустимы только цифры"},
        {"10.0.0.6", "+25.255.255.0", "Ошибка: TCPIP маска  не установлена: в маске допустимы только цифры"},
    };
    ASSERT_NO_FATAL_FAILURE(Open());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address + std::string(" ") + c.mask);
        ui.ClearCalls();
        com1.Device().ClearReceived();
        page->TCPIPAddressEdit->setText(QString::fromLatin1(c.address));
        page->TCPIPMaskEdit->setText(QString::fromLatin1(c.mask));
        ASSERT_EQ(page->TCPIPAddressEdit->text(), QString::fromLatin1(c.address)) << "the mask lets the sign in";
        ASSERT_EQ(page->TCPIPMaskEdit->text(), QString::fromLatin1(c.mask));
        page->TCPIPButtonClick();
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(com1.Device().RequestCount(), 0u);
    }
}

TEST_F(OptionsSubPageTest, AnAddressOutsideTheRangeIsRefusedWithTheRange)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    page->DeviceAddressCalcEdit->selectAll();
    QTest::keyClick(page->DeviceAddressCalcEdit, Qt::Key_Delete);
    QTest::keyClicks(page->DeviceAddressCalcEdit, QStringLiteral("0"));
    EXPECT_EQ(page->DeviceAddressCalcEdit->text(), QString()) << "a zero is refused as it is typed";
    QTest::keyClicks(page->DeviceAddressCalcEdit, QStringLiteral("255"));
    EXPECT_EQ(page->DeviceAddressCalcEdit->text(), QStringLiteral("25"));
    page->DeviceAddressCalcEdit->clear();
    page->SetAddressButtonClick();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка: Введите целое число от 1 до 254"});
    EXPECT_EQ(com1.Device().RequestCount(), 0u);
    EXPECT_EQ(com1.Device().Address(), 1);
}

namespace {

// The address's two registers, then the mask's, as the device keeps them.
constexpr std::uint16_t kIPAddressRegister = 0x8014;

// The options page with a device over TCP/IP listed beside the serial ones.
class TcpIpOptionsTest : public OptionsSubPageTest
{
protected:
    TcpIpOptionsTest()
    {
        EXPECT_TRUE(server.Start());
        GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, server.Port());
        // 10.0.0.6 / 255.255.255.0, low word first.
        for (const auto &[reg, value] : {std::pair{0, 0x0006}, {1, 0x0A00}, {2, 0xFF00}, {3, 0xFFFF}})
            server.Device().SetRegister(static_cast<std::uint16_t>(kIPAddressRegister + reg),
                                       static_cast<std::uint16_t>(value));
    }

    int FindTcp()
    {
        EXPECT_EQ(GlobalDeviceManager.FindOneTCPIP(&tcp, server.Address()), 1);
        return GlobalDeviceManager.GetCount() - 1;
    }

    void Load(int index)
    {
        CurrentDevice = index;
        frame.SelectDevice(index);
        page->LoadOptionsPage();
    }

    devsim::SimulatedTcpServer server{devsim::DeviceConfig{.DeviceCode = 5, .Firmware = 30}, "127.0.0.1"};
    zvkTTCPIPConnection tcp;
};

} // namespace

// Each device shows the address and mask it holds, and a device without
// them shows none: not what was typed, nor what was read, for another. The
// groups a device over TCP/IP cannot change show its own values the same
// way, none where it has none (no line address, speed or protocol of the
// list), never those of the device shown before it.
TEST_F(TcpIpOptionsTest, EachDeviceShowsItsOwnValues)
{
    ASSERT_NE(page, nullptr);
    const int serial = Find(1);
    const int overTcp = FindTcp();
    struct Step
    {
        const char *name;
        int index;
        const char *typed; // typed into the address edit after loading
        const char *address;
        const char *mask;
        bool tcpip;
        const char *lineAddress;
        const char *speed;
        const char *protocol;
    };
    const Step steps[] = {
        {"TCP/IP device, then typed over", overTcp, "192168", "10.0.0.6", "255.255.255.0", true, "", "", ""},
        {"serial device after a half-typed address", serial, nullptr, "...", "...", false, "1", "115200", "Modbus"},
        {"TCP/IP device again", overTcp, nullptr, "10.0.0.6", "255.255.255.0", true, "", "", ""},
        {"serial device after a read address", serial, nullptr, "...", "...", false, "1", "115200", "Modbus"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        Load(step.index);
        EXPECT_EQ(page->TCPIPGroup->isEnabled(), step.tcpip);
        EXPECT_EQ(page->TCPIPAddressEdit->text(), QString::fromLatin1(step.address));
        EXPECT_EQ(page->TCPIPMaskEdit->text(), QString::fromLatin1(step.mask));
        for (QGroupBox *group : {page->AddressGroup, page->SpeedGroup, page->ProtocolGroup})
            EXPECT_EQ(group->isEnabled(), !step.tcpip) << group->objectName().toStdString();
        EXPECT_EQ(page->DeviceAddressCalcEdit->text(), QString::fromLatin1(step.lineAddress));
        EXPECT_EQ(page->SpeedComboBox->currentText(), QString::fromLatin1(step.speed));
        EXPECT_EQ(page->ProtocolComboBox->currentText(), QString::fromUtf8(step.protocol));
        if (step.typed) {
            page->TCPIPAddressEdit->selectAll();
            QTest::keyClick(page->TCPIPAddressEdit, Qt::Key_Delete);
            page->TCPIPAddressEdit->home(false);
            QTest::keyClicks(page->TCPIPAddressEdit, QString::fromLatin1(step.typed));
        }
    }
    EXPECT_TRUE(Messages().empty());
}

// A read of the address or of the mask that fails is told, and the page
// shows neither: applying it then refuses the empty address and writes
// nothing, rather than half a pair.
TEST_F(TcpIpOptionsTest, AFailedReadShowsNeitherAndWritesNothing)
{
    ASSERT_NE(page, nullptr);
    const int overTcp = FindTcp();
    // What the device answered the failed read goes with its message.
    const std::string notRead =
        "Ошибка: Не удалось прочитать TCPIP адрес и маску устройства: Ошибка  критическая ошибка устройства(Код 4)";
    const std::string refused = "Ошибка: TCPIP адрес  не установлен. Введите четыре числа от 0 до 255 через точку";
    for (const int failedRead : {0, 1}) {
        SCOPED_TRACE(failedRead == 0 ? "address read fails" : "mask read fails");
        ui.ClearCalls();
        devsim::Fault fault{devsim::FaultKind::Exception, 4, {}, 1};
        fault.After = failedRead;
        server.Device().InjectFault(fault);
        Load(overTcp);
        EXPECT_EQ(Messages(), std::vector<std::string>{notRead});
        EXPECT_EQ(page->TCPIPAddressEdit->text(), QStringLiteral("..."));
        EXPECT_EQ(page->TCPIPMaskEdit->text(), QStringLiteral("..."));

        ui.ClearCalls();
        server.Device().ClearFaults();
        server.Device().ClearReceived();
        page->TCPIPButtonClick();
        EXPECT_EQ(Messages(), std::vector<std::string>{refused});
        EXPECT_EQ(server.Device().RequestCount(), 0u);
    }
}

// A mask the device refuses after it took the address: the address it held
// goes back, and the user is told which; a device whose address cannot be
// read first is sent nothing.
TEST_F(OptionsSubPageTest, AMaskRefusedAfterTheAddressPutsTheHeldAddressBack)
{
    // What the device answered the refused write goes with its message.
    const std::string maskNotSet = "Ошибка: TCPIP маска  не установлена: Ошибка  критическая ошибка устройства(Код 4). ";
    struct Case
    {
        const char *name;
        int after;  // good replies before the device refuses
        int times;  // how many it refuses
        std::vector<std::uint16_t> address; // the address's registers after
        std::string message;
    };
    const Case cases[] = {
        {"held address not read", 0, 1, {0x0006, 0x0A00},
         "Ошибка: TCPIP адрес  не установлен: Ошибка  критическая ошибка устройства(Код 4). Не удалось прочитать "
         "адрес, который устройство держит сейчас"},
        // The read, the access mode and the address, the access mode; then the mask.
        {"mask refused", 4, 1, {0x0006, 0x0A00},
         maskNotSet + "Устройству возвращён прежний адрес 10.0.0.6"},
        {"mask refused, address not restored", 4, -1, {0x0007, 0x0A00},
         maskNotSet + "Не удалось вернуть устройству прежний адрес 10.0.0.6"},
    };
    ASSERT_NO_FATAL_FAILURE(Open());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &[reg, value] : {std::pair{0, 0x0006}, {1, 0x0A00}, {2, 0xFF00}, {3, 0xFFFF}})
            com1.Device().SetRegister(static_cast<std::uint16_t>(kIPAddressRegister + reg),
                                      static_cast<std::uint16_t>(value));
        ui.ClearCalls();
        devsim::Fault fault{devsim::FaultKind::Exception, 4, {}, c.times};
        fault.After = c.after;
        com1.Device().InjectFault(fault);
        EXPECT_EQ(frame.DataDirector.SetTCPIPAddress("10.0.0.7", "255.255.0.0"), TVisualDeviceDataDirector::ParameterLost);
        com1.Device().ClearFaults();
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(Registers(kIPAddressRegister, 2), c.address);
        EXPECT_FALSE(Removed());
    }
}
