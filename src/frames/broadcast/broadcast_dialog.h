#pragma once

// What the broadcast dialogs share (the time synchronisation and the
// address setting): the line speed, "Ok" and "Cancel", the port they work
// on, and the run of their command on the line with the controls disabled;
// while it runs the dialog does not close.

#include "frames/broadcast/broadcast_line.h"
#include "frames/widgets/speed_radio_group.h"

#include <QDialog>

#include <cstdint>

class QPushButton;
class QVBoxLayout;
class zvkTConnection;

class TBroadcastDialog : public QDialog
{
    Q_OBJECT

public:
    ~TBroadcastDialog() override;

    virtual void SetConnection(zvkTConnection *connection) { connection_ = connection; }
    // The port is about to be deleted (a rescan): the dialog lets it go and
    // closes; "Ok" then says the connection is gone.
    void ForgetConnection();
    // Runs the command on the line at the chosen speed.
    virtual void OkButtonClick();
    virtual void CancelButtonClick();

    BroadcastResult LastResult() const { return lastResult_; }

    SpeedRadioGroup SpeedRadio;
    QPushButton *OkButton = nullptr;
    QPushButton *CancelButton = nullptr;

protected:
    explicit TBroadcastDialog(QWidget *parent, Qt::WindowFlags flags = {});

    // The group "Параметры соединения" with the speeds.
    void AddConnectionBox(QVBoxLayout *layout);
    // The row of "Ok" and "Cancel".
    void AddButtons(QVBoxLayout *layout);
    // Shown and brought forward. Not modal: the cancel form of the command
    // must stay usable.
    void ShowNotModal();
    // The dialog's command on the line; true when it left the computer.
    virtual bool SendOnLine(std::int32_t speed, std::int32_t protocolKind, zvkTConnection *connection) = 0;
    // The controls the user may not touch while the command runs.
    virtual void SetControlsEnabled(bool enabled);
    // Refused while the command runs.
    void reject() override;

    BroadcastResult lastResult_ = BroadcastResult::Stopped;

private:
    bool busy_ = false;
    zvkTConnection *connection_ = nullptr;
};
