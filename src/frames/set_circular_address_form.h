#pragma once

// The dialog "Установить адрес": writes a new Modbus address into the device
// on a serial line without knowing its present address, by sending the
// address write to the broadcast address (the line should hold one device).
// The exchange runs on a worker behind the cancel form, under the port lock.

#include "frames/broadcast_line.h"
#include "frames/speed_radio_group.h"

#include <QDialog>

#include <cstdint>

class QPushButton;
class QSpinBox;
class zvkTConnection;

class TfmSetCircularAddress : public QDialog
{
    Q_OBJECT

public:
    explicit TfmSetCircularAddress(QWidget *parent = nullptr);
    ~TfmSetCircularAddress() override;

    virtual void SetConnection(zvkTConnection *connection) { connection_ = connection; }
    // The port is about to be deleted (a rescan): the dialog lets it go and
    // closes; "Ok" then says the connection is gone.
    void ForgetConnection();
    // The speed stored for this dialog (changes are not stored), then shown;
    // not modal, so the cancel form of the exchange stays usable. True.
    virtual bool Execute();
    virtual void OkButtonClick();
    virtual void CancelButtonClick();
    // True when the address write left the computer; a failure is reported.
    virtual bool WriteAddressOnLine(std::int32_t speed, std::int32_t protocolKind, zvkTConnection *connection);

    BroadcastResult LastResult() const { return lastResult_; }

    QSpinBox *AddressCalcEdit;
    SpeedRadioGroup SpeedRadio;
    QPushButton *OkButton;
    QPushButton *CancelButton;

protected:
    // Refused while the address is being written.
    void reject() override;

private:
    void SetControlsEnabled(bool enabled);

    zvkTConnection *connection_ = nullptr;
    bool busy_ = false;
    BroadcastResult lastResult_ = BroadcastResult::Stopped;
};

TfmSetCircularAddress *GlobalSetCircularAddressForm();
void SetGlobalSetCircularAddressForm(TfmSetCircularAddress *form);
