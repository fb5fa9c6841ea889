/*
 * A non-modal dialog that takes an address from 1 to 254 and a line speed, then sends one address
 * write as a broadcast job on the stored connection. The OK handler turns the chosen speed index
 * into a baud rate and runs WriteAddressOnLine through RunWhileBusy. RunWhileBusy is given busy_
 * and a callback that toggles every control, and reject refuses to close while busy_ is set. The
 * outcome of the last job is kept for LastResult. One instance can be registered as the global
 * form, and ForgetConnection drops the connection pointer before a rescan.
 */
#include "frames/set_circular_address_form.h"

#include "common/baud_rates.h"
#include "common/settings_keys.h"
#include "devices/application_layer.h"
#include "shell/exception_boundary.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Passed as the protocol kind of the broadcast job started by the OK handler.
constexpr std::int32_t kModbusKind = 2;
// 0 is the broadcast address and 255 is not a Modbus device address.
constexpr int kFirstAddress = 1;
constexpr int kLastAddress = 254;

// Null until SetGlobalSetCircularAddressForm stores a form; the pointer is not owned here.
TfmSetCircularAddress *globalForm = nullptr;

} // namespace

TfmSetCircularAddress::TfmSetCircularAddress(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmSetCircularAddress"));
    setWindowTitle(QStringLiteral("Установить адрес"));
    resize(279, 317);
    auto *layout = new QVBoxLayout(this);
    auto *addressBox = new QGroupBox(QStringLiteral("Адрес"), this);
    addressBox->setObjectName(QStringLiteral("RzGroupBox2"));
    auto *addressLayout = new QVBoxLayout(addressBox);
    AddressCalcEdit = new QSpinBox(addressBox);
    AddressCalcEdit->setObjectName(QStringLiteral("AddressCalcEdit"));
    AddressCalcEdit->setRange(kFirstAddress, kLastAddress);
    // The dialog starts at address 1, and the spin box keeps any typed value inside 1..254.
    AddressCalcEdit->setValue(kFirstAddress);
    addressLayout->addWidget(AddressCalcEdit);
    layout->addWidget(addressBox);
    auto *connectionBox = new QGroupBox(QStringLiteral("Параметры соединения"), this);
    connectionBox->setObjectName(QStringLiteral("RzGroupBox1"));
    auto *connectionLayout = new QVBoxLayout(connectionBox);
    // The group's Box is the widget that SetControlsEnabled switches on and off.
    SpeedRadio = MakeSpeedRadioGroup(connectionBox);
    connectionLayout->addWidget(SpeedRadio.Box);
    layout->addWidget(connectionBox);
    auto *buttons = new QHBoxLayout;
    OkButton = new QPushButton(QStringLiteral("Ok"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);

    ConnectHandler(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    ConnectHandler(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

TfmSetCircularAddress::~TfmSetCircularAddress() = default;

bool TfmSetCircularAddress::Execute()
{
    // The stored speed is applied on every opening, replacing whatever was picked last time.
    SetSpeedIndex(SpeedRadio, Settings::SpeedSetAddress.Read());
    show();
    raise();
    activateWindow();
    // Showing cannot fail here, so the result is always true.
    return true;
}

void TfmSetCircularAddress::CancelButtonClick()
{
    reject();
}

void TfmSetCircularAddress::reject()
{
    // While busy_ is set, the Cancel button, Escape and the window's close request (QDialog routes
    // it to reject) all do nothing.
    if (!busy_)
        QDialog::reject();
}

void TfmSetCircularAddress::SetControlsEnabled(bool enabled)
{
    AddressCalcEdit->setEnabled(enabled);
    SpeedRadio.Box->setEnabled(enabled);
    OkButton->setEnabled(enabled);
    CancelButton->setEnabled(enabled);
}

void TfmSetCircularAddress::OkButtonClick()
{
    // The speed is taken from the radio selection at the moment of the click, before the job
    // starts. connection_ may be null here after ForgetConnection.
    const std::int32_t speed = BaudRateAt(SpeedIndex(SpeedRadio));
    RunWhileBusy(
        busy_, [this](bool enabled) { SetControlsEnabled(enabled); }, [&] { WriteAddressOnLine(speed, kModbusKind, connection_); });
}

bool TfmSetCircularAddress::WriteAddressOnLine(std::int32_t speed, std::int32_t protocolKind,
                                               zvkTConnection *connection)
{
    // The spin box range keeps the address within 1..254 before it is widened for
    // WriteDeviceAddress.
    const auto address = static_cast<std::uint64_t>(AddressCalcEdit->value());
    lastResult_ = RunBroadcastJob(connection, protocolKind, speed,
                                  [address](zvkTApplicationLayer &layer, std::atomic<std::uint8_t> &stop) {
                                      // If a stop was raised before the job reached this point, it
                                      // ends as Stopped without the write being sent.
                                      if (stop.load() != 0)
                                          return BroadcastResult::Stopped;
                                      return layer.WriteDeviceAddress(address) ? BroadcastResult::Sent
                                                                               : BroadcastResult::SendFailed;
                                  });
    // The result is stored before it is reported, so LastResult matches what the user was told.
    ReportBroadcastResult(lastResult_);
    return lastResult_ == BroadcastResult::Sent;
}

void TfmSetCircularAddress::ForgetConnection()
{
    // Cleared first, so that a later OK passes a null connection rather than the pointer to the
    // deleted port.
    connection_ = nullptr;
    // A rescan waits for the exchange's worker, so nothing is busy here; a
    // dialog that is busy all the same keeps itself open.
    reject();
}

TfmSetCircularAddress *GlobalSetCircularAddressForm()
{
    return globalForm;
}

void SetGlobalSetCircularAddressForm(TfmSetCircularAddress *form)
{
    globalForm = form;
}
