#pragma once

// The dialog "Установить адрес": writes a new Modbus address into the device
// on a serial line without knowing its present address, by sending the
// address write to the broadcast address (the line should hold one device).
// The exchange runs on a worker behind the cancel form, under the port lock.

#include "frames/broadcast/broadcast_dialog.h"

#include <cstdint>

class QSpinBox;
class zvkTConnection;

class TfmSetCircularAddress : public TBroadcastDialog
{
    Q_OBJECT

public:
    explicit TfmSetCircularAddress(QWidget *parent = nullptr);
    ~TfmSetCircularAddress() override;

    // The speed stored for this dialog (changes are not stored), then shown;
    // not modal, so the cancel form of the exchange stays usable. True.
    virtual bool Execute();
    // True when the address write left the computer; a failure is reported.
    virtual bool WriteAddressOnLine(std::int32_t speed, std::int32_t protocolKind, zvkTConnection *connection);

    QSpinBox *AddressCalcEdit;

protected:
    bool SendOnLine(std::int32_t speed, std::int32_t protocolKind, zvkTConnection *connection) override;
    void SetControlsEnabled(bool enabled) override;
};

TfmSetCircularAddress *GlobalSetCircularAddressForm();
void SetGlobalSetCircularAddressForm(TfmSetCircularAddress *form);
