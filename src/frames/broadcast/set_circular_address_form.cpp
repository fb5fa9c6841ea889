/*
 * Dialog that broadcasts a new device address: a spin box limited to 1..254 sits above the shared
 * connection box and buttons. The SendOnLine override forwards to WriteAddressOnLine. That method
 * reads the spin value, then runs a broadcast job that checks the stop flag once before the layer
 * writes the address. It keeps the outcome in lastResult_, reports any failure to the user and
 * returns whether the address was sent. The global pointer is only stored and returned here; other
 * code sets and clears it.
 */
#include "frames/broadcast/set_circular_address_form.h"

#include "common/settings_keys.h"
#include "devices/core/application_layer.h"
#include "shell/number_edit.h"

#include <QGroupBox>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// 0 is the broadcast address and 255 is not a Modbus device address.
constexpr int kFirstAddress = 1;
constexpr int kLastAddress = 254;

TfmSetCircularAddress *globalForm = nullptr;

} // namespace

TfmSetCircularAddress::TfmSetCircularAddress(QWidget *parent) : TBroadcastDialog(parent)
{
    setObjectName(QStringLiteral("fmSetCircularAddress"));
    setWindowTitle(QStringLiteral("Установить адрес"));
    resize(279, 317);
    auto *layout = new QVBoxLayout(this);
    auto *addressBox = new QGroupBox(QStringLiteral("Адрес"), this);
    addressBox->setObjectName(QStringLiteral("RzGroupBox2"));
    auto *addressLayout = new QVBoxLayout(addressBox);
    AddressCalcEdit = new IntegerSpinBox(addressBox);
    AddressCalcEdit->setObjectName(QStringLiteral("AddressCalcEdit"));
    AddressCalcEdit->setRange(kFirstAddress, kLastAddress);
    // The first valid address, so the spin box never opens on the broadcast address 0.
    AddressCalcEdit->setValue(kFirstAddress);
    addressLayout->addWidget(AddressCalcEdit);
    layout->addWidget(addressBox);
    AddConnectionBox(layout);
    AddButtons(layout);
}

TfmSetCircularAddress::~TfmSetCircularAddress() = default;

bool TfmSetCircularAddress::Execute()
{
    // Restores the stored speed each time the dialog opens; no handler here writes a new choice
    // back.
    SetSpeedIndex(SpeedRadio, Settings::SpeedSetAddress.Read());
    ShowNotModal();
    return true;
}

void TfmSetCircularAddress::SetControlsEnabled(bool enabled)
{
    AddressCalcEdit->setEnabled(enabled);
    // The address edit is disabled together with whatever controls the base dialog disables.
    TBroadcastDialog::SetControlsEnabled(enabled);
}

bool TfmSetCircularAddress::SendOnLine(std::int32_t speed, std::int32_t protocolKind, zvkTConnection *connection)
{
    return WriteAddressOnLine(speed, protocolKind, connection);
}

bool TfmSetCircularAddress::WriteAddressOnLine(std::int32_t speed, std::int32_t protocolKind,
                                               zvkTConnection *connection)
{
    // Read on the user-interface thread and captured by value, so the worker never touches the
    // widget.
    const auto address = static_cast<std::uint64_t>(AddressCalcEdit->value());
    lastResult_ = RunBroadcastJob(connection, protocolKind, speed,
                                  [address](zvkTApplicationLayer &layer, std::atomic<std::uint8_t> &stop) {
                                      // "Стоп" pressed while the port lock was being awaited ends
                                      // the job with nothing sent.
                                      if (stop.load() != 0)
                                          return BroadcastResult::Stopped;
                                      return layer.WriteDeviceAddress(address) ? BroadcastResult::Sent
                                                                               : BroadcastResult::SendFailed;
                                  });
    ReportBroadcastResult(lastResult_);
    // PortBusy, SendFailed, NoLayer, NoConnection and Stopped all give false.
    return lastResult_ == BroadcastResult::Sent;
}

TfmSetCircularAddress *GlobalSetCircularAddressForm()
{
    return globalForm;
}

void SetGlobalSetCircularAddressForm(TfmSetCircularAddress *form)
{
    globalForm = form;
}
