/*
 * Builds the options sub-page of the RV7702 device frame and carries its buttons to the frame's
 * data director. LoadOptionsPage fills the page from the device at CurrentDevice in the global
 * manager: which groups are enabled, the address, speed and parity, the protocol list and, for a
 * TCP/IP device, the address and mask read from it. The address, speed and parity commands run
 * through RunLineCommand with the main window busy. The shown settings are put back when the
 * director reports the parameter restored. A protocol change rebinds the whole frame through
 * SelectDevice, and the remaining buttons call the director directly.
 */
#include "frames/rv7702/options_sub_page.h"

#include "common/baud_rates.h"
#include "common/ui_services.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/rv7702/line_settings_commands.h"
#include "frames/pages/link_failure.h"
#include "frames/widgets/named_widgets.h"
#include "frames/pages/relocation_table_form.h"
#include "shell/device_tree_filler.h"
#include "shell/exception_boundary.h"
#include "shell/ip_address_edit.h"
#include "shell/number_edit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Every group of values the device can latch.
constexpr std::uint64_t kFixDataMask = 15;
// The range given to DeviceAddressCalcEdit. A text outside it yields no value, so AddressOrTell
// shows the range and nothing is sent.
constexpr std::int64_t kFirstAddress = 1;
constexpr std::int64_t kLastAddress = 254;
// Four groups of up to three characters at fixed places. The mask character
// "#" also lets a sign in, which is no part of an address: the edit refuses
// it as it is typed, and the button a text holding one before anything is
// sent.
constexpr const char *kIPInputMask = "###.###.###.###";
// Shown by TCPIPButtonClick; when both edits hold a sign, only the address message is shown.
constexpr const char *kSignedAddressText = "TCPIP адрес  не установлен: в адресе допустимы только цифры";
constexpr const char *kSignedMaskText = "TCPIP маска  не установлена: в маске допустимы только цифры";
constexpr const char *kTcpIpNotReadText = "Не удалось прочитать TCPIP адрес и маску устройства";

// Only '+' and '-' are looked for, since the mask and RestrictToIPv4 already hold the other
// characters back.
bool HasSign(const QString &text)
{
    return text.contains(QLatin1Char('+')) || text.contains(QLatin1Char('-'));
}

// The input mask is set before the text, so the initial text is laid into the mask's groups.
QLineEdit *IPAddressEdit(QWidget *parent, const char *name, const char *text)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setInputMask(QString::fromLatin1(kIPInputMask));
    // A group above 255 would reach the device as another address.
    RestrictToIPv4(edit);
    edit->setText(QString::fromLatin1(text));
    return edit;
}

// A group holding one button: the clears and the password.
QPushButton *ButtonGroup(QWidget *parent, QVBoxLayout *column, const char *caption, const char *name,
                         const char *buttonCaption, const char *hint)
{
    // No object name for the group, and a row holding the button alone; the tooltip is set only
    // when a hint is given.
    QGroupBox *group = NamedGroup(parent, nullptr, caption);
    QPushButton *button = ButtonRow(group, nullptr, name, buttonCaption);
    if (hint)
        button->setToolTip(QString::fromUtf8(hint));
    column->addWidget(group);
    return button;
}

// May return null when the manager holds no device at that index; every caller checks for it.
zvkTDevice *CurrentListedDevice()
{
    return GlobalDeviceManager.GetDevice(CurrentDevice);
}

} // namespace

// The page is a child of the frame and keeps a reference to it, so it reaches DataDirector and
// PageVisibility without a copy. The speed and parity lists are fixed and filled once here. The
// protocol list depends on the device and is filled in LoadOptionsPage.
TOptionsSubPage::TOptionsSubPage(TCommon7702DeviceFrame &frame) : QWidget(&frame), frame_(frame)
{
    setObjectName(QStringLiteral("OptionSubTabSheet"));
    // Two columns of their own heights: the TCP/IP group is taller than the rest.
    auto *columns = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    columns->addStretch(1);

    AddressGroup = NamedGroup(this, "AddressGroup", "Адрес");
    DeviceAddressCalcEdit = new NumberEdit(AddressGroup);
    DeviceAddressCalcEdit->setObjectName(QStringLiteral("DeviceAddressCalcEdit"));
    DeviceAddressCalcEdit->SetRange(kFirstAddress, kLastAddress);
    DeviceAddressCalcEdit->SetValue(kFirstAddress);
    SetAddressButton = ButtonRow(AddressGroup, DeviceAddressCalcEdit, "SetAddressButton", "Установить");
    left->addWidget(AddressGroup);

    SpeedGroup = NamedGroup(this, "SpeedGroup", "Скорость устройства");
    SpeedComboBox = NamedList(SpeedGroup, "SpeedComboBox");
    DeviceSetSpeedButton = ButtonRow(SpeedGroup, SpeedComboBox, "DeviceSetSpeedButton", "Установить");
    left->addWidget(SpeedGroup);

    ParityGroup = NamedGroup(this, "ParityGroup", "Бит паритета");
    ParityComboBox = NamedList(ParityGroup, "ParityComboBox");
    SetParityButton = ButtonRow(ParityGroup, ParityComboBox, "SetParityButton", "Установить");
    left->addWidget(ParityGroup);

    ProtocolGroup = NamedGroup(this, "ProtocolGroup", "Протокол в канале");
    ProtocolComboBox = NamedList(ProtocolGroup, "ProtocolComboBox");
    // Filled for each device: the box follows the names it holds, or a
    // longer name than the one it was first shown with would be cut.
    ProtocolComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    SetProtocolButton = ButtonRow(ProtocolGroup, ProtocolComboBox, "SetProtocolButton", "Установить");
    left->addWidget(ProtocolGroup);

    TCPIPGroup = NamedGroup(this, "TCPIPGroup", "TCPIP");
    auto *tcpLayout = new QGridLayout(TCPIPGroup);
    TCPIPAddressEdit = IPAddressEdit(TCPIPGroup, "TCPIPAddressEdit", "192.165.1  .1  ");
    TCPIPAddressEdit->setToolTip(QStringLiteral("Ввод tcpip адреса устройства"));
    TCPIPMaskEdit = IPAddressEdit(TCPIPGroup, "TCPIPMaskEdit", "255.255.255.0  ");
    TCPIPMaskEdit->setToolTip(QStringLiteral("Ввод tcpip маски подсети  устройства.Обычно 255.255.255.0 "));
    TCPIPButton = NamedButton(TCPIPGroup, "TCPIPButton", "Установить");
    tcpLayout->addWidget(new QLabel(QStringLiteral("Адрес"), TCPIPGroup), 0, 0);
    tcpLayout->addWidget(TCPIPAddressEdit, 0, 1);
    tcpLayout->addWidget(new QLabel(QStringLiteral("Маска подсети"), TCPIPGroup), 1, 0);
    tcpLayout->addWidget(TCPIPMaskEdit, 1, 1);
    tcpLayout->addWidget(TCPIPButton, 2, 1);
    left->addWidget(TCPIPGroup);
    left->addStretch(1);

    FixDataGroup = NamedGroup(this, "FixDataGroup", "Фиксировать данные");
    FixDataButton = ButtonRow(FixDataGroup, nullptr, "FixDataButton", "Фиксировать");
    right->addWidget(FixDataGroup);

    RelocationTableGroup = NamedGroup(this, "RelocationTableGroup", "Таблица перемещения");
    RelocatedTableButton = ButtonRow(RelocationTableGroup, nullptr, "RelocatedTableButton", "Запуск");
    right->addWidget(RelocationTableGroup);

    SetCountPaswordButton = ButtonGroup(this, right, "Пароль на счетчики", "SetCountPaswordButton",
                                        "Установить", "Пароль на сброс счетчиков энергии  и телесигнализации");
    ClearTCCountButton =
        ButtonGroup(this, right, "Сброс сч. ТC", "ClearTCCountButton", "Сброс", "Сброс счетчиков телесигнализации");
    ClearEnergyButton =
        ButtonGroup(this, right, "Сброс сч. Энергии", "ClearEnergyButton", "Сброс", "Сброс счетчиков энергии");
    TULockClearButton =
        ButtonGroup(this, right, "Сброс защелки ТУ", "TULockClearButton", "Сброс", "Сброс защелки ТУ");
    CPUStateClearButton = ButtonGroup(this, right, "Сброс рег. состояния", "CPUStateClearButton", "Сброс",
                                      "Сброс регистров состояния");
    right->addStretch(1);

    FillSpeedList();
    FillParityList();

    ConnectHandler(SetAddressButton, &QPushButton::clicked, this, [this] { SetAddressButtonClick(); });
    ConnectHandler(DeviceSetSpeedButton, &QPushButton::clicked, this, [this] { DeviceSetSpeedButtonClick(); });
    ConnectHandler(SetParityButton, &QPushButton::clicked, this, [this] { SetParityButtonClick(); });
    ConnectHandler(SetProtocolButton, &QPushButton::clicked, this, [this] { SetProtocolButtonClick(); });
    ConnectHandler(TCPIPButton, &QPushButton::clicked, this, [this] { TCPIPButtonClick(); });
    ConnectHandler(FixDataButton, &QPushButton::clicked, this, [this] { FixDataButtonClick(); });
    ConnectHandler(RelocatedTableButton, &QPushButton::clicked, this, [this] { RelocatedTableButtonClick(); });
    ConnectHandler(SetCountPaswordButton, &QPushButton::clicked, this, [this] { SetCountPaswordButtonClick(); });
    ConnectHandler(ClearTCCountButton, &QPushButton::clicked, this, [this] { ClearTCCountButtonClick(); });
    ConnectHandler(ClearEnergyButton, &QPushButton::clicked, this, [this] { ClearEnergyCountButtonClick(); });
    ConnectHandler(TULockClearButton, &QPushButton::clicked, this, [this] { TULockClearButtonClick(); });
    ConnectHandler(CPUStateClearButton, &QPushButton::clicked, this, [this] { CPUStateClearButtonClick(); });
}

// ---- Lists ----

void TOptionsSubPage::FillSpeedList()
{
    ::FillSpeedList(*SpeedComboBox);
    // No speed is chosen until ShowDeviceLineSettings picks the device's own. A click before that
    // sends nothing, because only a positive rate is sent.
    SpeedComboBox->setCurrentIndex(-1);
}

void TOptionsSubPage::FillParityList()
{
    ::FillParityList(*ParityComboBox);
}

// Rebuilt for each device so that the selection matches that device's current protocol.
void TOptionsSubPage::FillProtocolList()
{
    ProtocolComboBox->clear();
    zvkTDevice *device = CurrentListedDevice();
    zvkTApplicationLayer *layer = device ? device->GetApplicationLayer() : nullptr;
    std::string current;
    if (layer)
        layer->GetCurrentProtocolName(current);
    // A protocol the list does not hold (Modbus over TCP/IP) shows no name.
    int selected = -1;
    std::string name;
    // GetProtocolName yields names for codes 0, 1, 2 and so on until it returns false. One item is
    // added per code, so i is both the code asked for and the item's position. A current name that
    // matches none, or is empty, leaves selected at -1 and no item chosen.
    for (std::int32_t i = 0; zvkTApplicationLayer::GetProtocolName(i, name); ++i) {
        ProtocolComboBox->addItem(QString::fromStdString(name));
        if (!current.empty() && name == current)
            selected = i;
    }
    ProtocolComboBox->setCurrentIndex(selected);
}

// ---- Loading ----

void TOptionsSubPage::LoadOptionsPage()
{
    zvkTDevice *device = CurrentListedDevice();
    zvkTApplicationLayer *layer = device ? device->GetApplicationLayer() : nullptr;
    // Without a device or its layer the whole page is disabled and keeps its old contents; nothing
    // below is safe to call without both.
    if (!device || !layer) {
        setEnabled(false);
        return;
    }
    setEnabled(true);

    // The TCP/IP group is enabled only for a TCP/IP device. ShowDeviceTcpIp still runs for other
    // devices so that it empties the edits.
    const bool tcpip = device->IsTCPIP();
    TCPIPGroup->setEnabled(tcpip);
    ShowDeviceTcpIp(tcpip, *layer);
    // A group the device cannot change still shows the device's own value,
    // never one left from the device shown before.
    AddressGroup->setEnabled(device->CanSetAddress());
    ShowDeviceAddress(*device);
    SpeedGroup->setEnabled(device->CanSetSpeed());
    ShowDeviceLineSettings();
    ProtocolGroup->setEnabled(device->CanSetProtocol());
    FillProtocolList();

    // Parity, data latching and the relocation table follow the entries the frame holds, not the
    // device object directly.
    const Rv7702PageVisibility &visibility = frame_.PageVisibility();
    ParityGroup->setEnabled(visibility.ParityAndFixData);
    FixDataGroup->setEnabled(visibility.ParityAndFixData);
    RelocationTableGroup->setEnabled(visibility.RelocationTable);
    // These three buttons depend on what the layer supports, not on the page visibility.
    SetCountPaswordButton->setEnabled(layer->SupportsCounterPassword());
    ClearTCCountButton->setEnabled(layer->SupportsTSCounterReset());
    ClearEnergyButton->setEnabled(layer->SupportsEnergyCounterReset());
}

void TOptionsSubPage::ShowDeviceAddress(const zvkTDevice &device)
{
    // A device without an address of the line (one over TCP/IP) shows none,
    // not the mark it keeps for it.
    if (device.GetAddress() == zvkTDevice::kUnsetAddress)
        DeviceAddressCalcEdit->clear();
    else
        DeviceAddressCalcEdit->SetValue(static_cast<std::int64_t>(device.GetAddress()));
}

void TOptionsSubPage::ShowDeviceLineSettings()
{
    zvkTDevice *device = CurrentListedDevice();
    if (!device)
        return;
    // The device's rate is turned into its position in the baud-rate table, which is also its
    // position in the list.
    SpeedComboBox->setCurrentIndex(BaudRateIndex(static_cast<std::int32_t>(device->GetBaudRate())));
    // Parity items were added in mode order, so the mode is the index.
    ParityComboBox->setCurrentIndex(static_cast<int>(device->GetParityMode()));
}

void TOptionsSubPage::ShowDeviceTcpIp(bool tcpip, zvkTApplicationLayer &layer)
{
    // The edits are cleared first, so a failed read, or a device not on TCP/IP, leaves them empty
    // rather than showing the previous device's values.
    TCPIPAddressEdit->clear();
    TCPIPMaskEdit->clear();
    if (!tcpip)
        return;
    std::string address;
    std::string mask;
    // The watch spans both reads, and its Told supplies the text shown when either read fails. The
    // mask is read only after the address read succeeded.
    const LinkFailureWatch watch(layer);
    if (!layer.ReadIPAddress(address) || !layer.ReadNetMask(mask)) {
        ShowMessageBox(watch.Told(kTcpIpNotReadText), kCaptionError);
        return;
    }
    TCPIPAddressEdit->setText(QString::fromStdString(address));
    TCPIPMaskEdit->setText(QString::fromStdString(mask));
}

// ---- Commands ----

void TOptionsSubPage::RunLineCommand(const std::function<int()> &command)
{
    // The settings shown are put back while the main window is still busy.
    const MainWindowBusy busy;
    // Only a ParameterRestored result refreshes the page: the address edit and the speed and
    // parity lists then show the device's values again. With any other result the user's choices
    // stay as they are.
    if (command() != TVisualDeviceDataDirector::ParameterRestored)
        return;
    if (zvkTDevice *device = CurrentListedDevice())
        DeviceAddressCalcEdit->SetValue(static_cast<std::int64_t>(device->GetAddress()));
    ShowDeviceLineSettings();
}

void TOptionsSubPage::SetAddressButtonClick()
{
    // The edit itself reports an unusable text and takes the focus, so here a missing value just
    // ends the click.
    const std::optional<std::int64_t> address = AddressOrTell(*DeviceAddressCalcEdit);
    if (!address)
        return;
    // The address is captured by value; the range 1 to 254 keeps the cast to unsigned exact.
    RunLineCommand([this, address] { return frame_.DataDirector.SetAddress(static_cast<std::uint64_t>(*address)); });
}

void TOptionsSubPage::DeviceSetSpeedButtonClick()
{
    // The list index is mapped back through the same table FillSpeedList used.
    const std::int32_t baud = BaudRateAt(SpeedComboBox->currentIndex());
    if (baud <= 0)
        return;
    RunLineCommand([this, baud] { return frame_.DataDirector.SetSpeed(baud); });
}

void TOptionsSubPage::SetParityButtonClick()
{
    const int mode = ParityComboBox->currentIndex();
    // No parity item is chosen: nothing is sent.
    if (mode < 0)
        return;
    RunLineCommand([this, mode] { return frame_.DataDirector.SetParity(mode); });
}

void TOptionsSubPage::SetProtocolButtonClick()
{
    // The code is looked up by the shown name; a code of 0 ends the click without a command.
    const std::int32_t code = zvkTApplicationLayer::GetProtocolCode(ProtocolComboBox->currentText().toStdString());
    if (code == 0)
        return;
    // After a change the pages follow the device's new layer; a lost
    // device is gone from the manager and is not chosen again.
    if (frame_.DataDirector.SetProtocol(code) != TVisualDeviceDataDirector::ParameterLost)
        frame_.SelectDevice(CurrentDevice);
}

void TOptionsSubPage::TCPIPButtonClick()
{
    // The text parser takes "+1" for 1: without this a typed sign would be
    // sent as if it were not there.
    if (HasSign(TCPIPAddressEdit->text()) || HasSign(TCPIPMaskEdit->text())) {
        // Both edits are checked before anything is sent, so a sign in the mask also stops the
        // address from being sent.
        ShowMessageBox(HasSign(TCPIPAddressEdit->text()) ? kSignedAddressText : kSignedMaskText, kCaptionError);
        return;
    }
    // Sent as typed, with no busy window and no refresh afterwards.
    frame_.DataDirector.SetTCPIPAddress(TCPIPAddressEdit->text().toStdString(), TCPIPMaskEdit->text().toStdString());
}

void TOptionsSubPage::FixDataButtonClick()
{
    // All groups the device can latch are latched in one command.
    frame_.DataDirector.FixData(kFixDataMask);
}

void TOptionsSubPage::RelocatedTableButtonClick()
{
    // The form is global and may be absent, in which case the click does nothing.
    if (TRelocationTableForm *form = GlobalRelocationTableForm())
        form->ShowForCurrentDevice();
}

void TOptionsSubPage::SetCountPaswordButtonClick()
{
    // The counter, latch and register commands below go straight to the director, without the busy
    // main window and without reloading the page.
    frame_.DataDirector.ChangeCounterPassword();
}

void TOptionsSubPage::ClearTCCountButtonClick()
{
    frame_.DataDirector.ClearTSCounters();
}

void TOptionsSubPage::ClearEnergyCountButtonClick()
{
    frame_.DataDirector.ClearEnergyCounters();
}

void TOptionsSubPage::TULockClearButtonClick()
{
    frame_.DataDirector.ClearTULatch();
}

void TOptionsSubPage::CPUStateClearButtonClick()
{
    frame_.DataDirector.ClearStateRegister();
}
