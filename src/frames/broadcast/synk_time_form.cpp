/*
 * Dialog that broadcasts a time synchronisation timed to a minute boundary. SynchronizeOnLine
 * starts a 100 ms timer that copies the atomic progress value into the bar. It then runs a
 * broadcast job on the worker that computes the send instant, waits for it while updating that
 * value, records the local time and sends the command. The worker writes only progress_ and
 * lastSend_; the bar changes only on the user-interface thread. A checked speed button is stored
 * at once, and Execute blocks those signals while it restores the stored speed. clock_ starts as
 * the system clock until SetClock replaces it.
 */
#include "frames/broadcast/synk_time_form.h"

#include "common/settings_keys.h"
#include "devices/core/application_layer.h"
#include "frames/pages/time_frame_clock.h"
#include "shell/exception_boundary.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kProgressRefreshMs = 100;

TSynkTimeForm *globalForm = nullptr;

} // namespace

TSynkTimeForm::TSynkTimeForm(QWidget *parent)
    : TBroadcastDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), clock_(&SystemTimeFrameClock())
{
    setObjectName(QStringLiteral("SynkTimeForm"));
    setWindowTitle(QStringLiteral("Синхронизация времени"));
    resize(252, 262);
    auto *layout = new QVBoxLayout(this);
    AddConnectionBox(layout);
    SyncTimeProgressBar = new QProgressBar(this);
    SyncTimeProgressBar->setObjectName(QStringLiteral("SyncTimeProgressBar"));
    SyncTimeProgressBar->setRange(0, 100);
    SyncTimeProgressBar->setValue(0);
    layout->addWidget(SyncTimeProgressBar);
    AddButtons(layout);

    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(kProgressRefreshMs);
    // The clamp keeps the bar inside its 0..100 range whatever value the worker last wrote.
    connect(progressTimer_, &QTimer::timeout, this,
            [this] { SyncTimeProgressBar->setValue(std::clamp(progress_.load(), 0, 100)); });

    // Both the button being unchecked and the one being checked emit; only the checked one is
    // stored.
    ConnectHandler(SpeedRadio.Buttons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            SpeedRadioGroupChanging(id);
    });
}

TSynkTimeForm::~TSynkTimeForm() = default;

bool TSynkTimeForm::Execute()
{
    progress_ = 0;
    SyncTimeProgressBar->setValue(0);
    // The blocker lasts to the end of Execute, so restoring the stored speed does not write it
    // back again.
    const QSignalBlocker quiet(SpeedRadio.Buttons);
    SetSpeedIndex(SpeedRadio, Settings::SpeedSyncTime.Read());
    ShowNotModal();
    return true;
}

void TSynkTimeForm::SpeedRadioGroupChanging(int newIndex)
{
    Settings::SpeedSyncTime.Write(newIndex);
}

bool TSynkTimeForm::SendOnLine(std::int32_t speed, std::int32_t protocolKind, zvkTConnection *connection)
{
    return SynchronizeOnLine(speed, protocolKind, connection);
}

bool TSynkTimeForm::SynchronizeOnLine(std::int32_t speed, std::int32_t protocolKind, zvkTConnection *connection)
{
    progress_ = 0;
    SyncTimeProgressBar->setValue(0);
    // Cleared first, so a stopped or failed run leaves a zeroed time rather than an earlier
    // send's.
    lastSend_ = SYSTEMTIME{};
    TimeFrameClock &clock = *clock_;
    // Started before the blocking run so that the bar moves during the wait.
    progressTimer_->start();
    lastResult_ = RunBroadcastJob(
        connection, protocolKind, speed,
        [this, &clock](zvkTApplicationLayer &layer, std::atomic<std::uint8_t> &stop) {
            // The command takes one frame's transfer time to reach the
            // devices: it leaves that much before the boundary.
            const double delayMs = std::clamp(layer.GetFrameTime(true), 0.0, 1000.0);
            const SYSTEMTIME now = clock.LocalNow();
            const std::int64_t start = clock.MonotonicMicroseconds();
            // The delay goes in as microseconds: a frame time of 20 ms gives 20000.
            const std::int64_t instant =
                NextMinuteSendInstant(now, start, static_cast<std::int64_t>(delayMs * 1000.0));
            // The span is never empty: the instant always lies ahead.
            const std::int64_t span = instant - start;
            const auto showProgress = [this, &clock, start, span] {
                const std::int64_t done = clock.MonotonicMicroseconds() - start;
                // Example: with a span of 30000000 µs and 15000000 µs elapsed, the bar shows 50.
                progress_ = static_cast<int>(std::clamp<std::int64_t>(done * 100 / span, 0, 100));
            };
            // "Стоп" during the wait ends the job without sending anything.
            if (!WaitUntilUnlessStopped(clock, instant, stop, showProgress))
                return BroadcastResult::Stopped;
            // Taken just before the command is sent, which is what LastSendTime reports.
            lastSend_ = clock.LocalNow();
            return layer.SynchronizeTime() ? BroadcastResult::Sent : BroadcastResult::SendFailed;
        });
    // Stopped before the final value is written, so a late tick cannot overwrite it.
    progressTimer_->stop();
    const bool sent = lastResult_ == BroadcastResult::Sent;
    // The bar ends full only after a successful send; any other result puts it back to 0.
    progress_ = sent ? 100 : 0;
    SyncTimeProgressBar->setValue(progress_.load());
    ReportBroadcastResult(lastResult_);
    return sent;
}

TSynkTimeForm *GlobalSynkTimeForm()
{
    return globalForm;
}

void SetGlobalSynkTimeForm(TSynkTimeForm *form)
{
    globalForm = form;
}
