#pragma once

// The dialog "Синхронизация времени": tells every device on a serial line to
// set its seconds to zero, with one Modbus broadcast command that leaves one
// frame's transfer time before a minute boundary of the computer's clock,
// so that the devices hear it as the minute begins.
//
// The wait for the boundary runs on a worker behind the cancel form: timer
// slices that look at "Стоп", then a short precise wait, against a clock
// that tests replace. The port lock is held from before the wait until the
// command has left.

#include "frames/broadcast/broadcast_dialog.h"
#include "platform/local_time.h"

#include <atomic>
#include <cstdint>

class QProgressBar;
class QTimer;
class TimeFrameClock;
class zvkTConnection;

class TSynkTimeForm : public TBroadcastDialog
{
    Q_OBJECT

public:
    explicit TSynkTimeForm(QWidget *parent = nullptr);
    ~TSynkTimeForm() override;

    // Progress 0 %, the last speed chosen, then shown. Not modal: the cancel
    // form of the wait must stay usable, and the main window is disabled
    // while the wait runs anyway. True.
    virtual bool Execute();
    virtual void SpeedRadioGroupChanging(int newIndex);
    // True when the command left the computer.
    virtual bool SynchronizeOnLine(std::int32_t speed, std::int32_t protocolKind, zvkTConnection *connection);

    void SetClock(TimeFrameClock &clock) { clock_ = &clock; }
    // The clock's local time just before the last command left.
    const SYSTEMTIME &LastSendTime() const { return lastSend_; }

    QProgressBar *SyncTimeProgressBar;

protected:
    bool SendOnLine(std::int32_t speed, std::int32_t protocolKind, zvkTConnection *connection) override;

private:
    TimeFrameClock *clock_;
    std::atomic<int> progress_{0};
    QTimer *progressTimer_;
    SYSTEMTIME lastSend_{};
};

TSynkTimeForm *GlobalSynkTimeForm();
void SetGlobalSynkTimeForm(TSynkTimeForm *form);
