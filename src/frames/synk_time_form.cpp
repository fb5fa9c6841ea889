/*
 * Shows a dialog that broadcasts a time-synchronization command at a chosen line speed and shows
 * how far the wait for the send instant has got. Execute resets the progress, restores the speed
 * saved in settings and shows the dialog; picking another speed writes it back to the settings. Ok
 * turns the chosen radio index into a baud rate and hands SynchronizeOnLine to RunWhileBusy
 * together with busy_ and SetControlsEnabled. SynchronizeOnLine runs a broadcast job over
 * connection_ that waits for the send instant, sends and records the result. Progress travels
 * through the atomic progress_: the job writes it and a 100 ms timer copies it into the bar.
 */
#include "frames/synk_time_form.h"

#include "common/baud_rates.h"
#include "common/settings_keys.h"
#include "devices/application_layer.h"
#include "frames/time_frame_clock.h"
#include "shell/exception_boundary.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Modbus on the line.
constexpr std::int32_t kModbusKind = 2;
// How often, in milliseconds, progressTimer_ copies progress_ into the bar while a job runs.
constexpr int kProgressRefreshMs = 100;

// The one form that GlobalSynkTimeForm hands out; SetGlobalSynkTimeForm only stores the pointer
// and neither creates nor deletes the form.
TSynkTimeForm *globalForm = nullptr;

} // namespace

TSynkTimeForm::TSynkTimeForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), clock_(&SystemTimeFrameClock())
{
    setObjectName(QStringLiteral("SynkTimeForm"));
    setWindowTitle(QStringLiteral("Синхронизация времени"));
    resize(252, 262);
    auto *layout = new QVBoxLayout(this);
    auto *connectionBox = new QGroupBox(QStringLiteral("Параметры соединения"), this);
    connectionBox->setObjectName(QStringLiteral("RzGroupBox1"));
    auto *connectionLayout = new QVBoxLayout(connectionBox);
    SpeedRadio = MakeSpeedRadioGroup(connectionBox);
    connectionLayout->addWidget(SpeedRadio.Box);
    layout->addWidget(connectionBox);
    SyncTimeProgressBar = new QProgressBar(this);
    SyncTimeProgressBar->setObjectName(QStringLiteral("SyncTimeProgressBar"));
    SyncTimeProgressBar->setRange(0, 100);
    SyncTimeProgressBar->setValue(0);
    layout->addWidget(SyncTimeProgressBar);
    auto *buttons = new QHBoxLayout;
    OkButton = new QPushButton(QStringLiteral("Ok"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);

    // The timer runs only between start and stop in SynchronizeOnLine. Its handler clamps the
    // value into 0..100 before it reaches the bar, so a stray value never reaches the widget.
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(kProgressRefreshMs);
    connect(progressTimer_, &QTimer::timeout, this,
            [this] { SyncTimeProgressBar->setValue(std::clamp(progress_.load(), 0, 100)); });

    // idToggled fires for the button being unchecked as well as for the one being checked; only
    // the checked id is a new choice worth saving.
    ConnectHandler(SpeedRadio.Buttons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            SpeedRadioGroupChanging(id);
    });
    ConnectHandler(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    ConnectHandler(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

TSynkTimeForm::~TSynkTimeForm() = default;

// Returns true every time; the dialog is shown modeless and the call does not wait for it to
// close.
bool TSynkTimeForm::Execute()
{
    progress_ = 0;
    SyncTimeProgressBar->setValue(0);
    // Blocks the group's signals while the saved index is applied, so restoring the setting does
    // not reach SpeedRadioGroupChanging and write the same value back.
    const QSignalBlocker quiet(SpeedRadio.Buttons);
    SetSpeedIndex(SpeedRadio, Settings::SpeedSyncTime.Read());
    show();
    raise();
    activateWindow();
    return true;
}

void TSynkTimeForm::SpeedRadioGroupChanging(int newIndex)
{
    Settings::SpeedSyncTime.Write(newIndex);
}

void TSynkTimeForm::CancelButtonClick()
{
    reject();
}

// While busy_ is set, Cancel, Escape and the close box are all ignored, so the dialog cannot close
// in the middle of a broadcast.
void TSynkTimeForm::reject()
{
    if (!busy_)
        QDialog::reject();
}

void TSynkTimeForm::SetControlsEnabled(bool enabled)
{
    SpeedRadio.Box->setEnabled(enabled);
    OkButton->setEnabled(enabled);
    CancelButton->setEnabled(enabled);
}

void TSynkTimeForm::OkButtonClick()
{
    // SpeedIndex returns 0 when no button is checked, so some speed from the table is always used.
    const std::int32_t speed = BaudRateAt(SpeedIndex(SpeedRadio));
    RunWhileBusy(
        busy_, [this](bool enabled) { SetControlsEnabled(enabled); }, [&] { SynchronizeOnLine(speed, kModbusKind, connection_); });
}

// Returns true only when the job reports Sent; lastResult_ keeps the outcome and lastSend_ the
// local time just before the command left.
bool TSynkTimeForm::SynchronizeOnLine(std::int32_t speed, std::int32_t protocolKind, zvkTConnection *connection)
{
    progress_ = 0;
    SyncTimeProgressBar->setValue(0);
    // Cleared first, so a job that stops or fails leaves an empty send time instead of the time of
    // an earlier run.
    lastSend_ = SYSTEMTIME{};
    TimeFrameClock &clock = *clock_;
    progressTimer_->start();
    // The job's callback touches no widget: it only computes the send instant, stores into
    // progress_ and lastSend_, and returns one of the BroadcastResult values.
    lastResult_ = RunBroadcastJob(
        connection, protocolKind, speed,
        [this, &clock](zvkTApplicationLayer &layer, std::atomic<std::uint8_t> &stop) {
            // The command takes one frame's transfer time to reach the
            // devices: it leaves that much before the boundary.
            const double delayMs = std::clamp(layer.GetFrameTime(true), 0.0, 1000.0);
            // Wall time and the monotonic clock are read back to back, so the instant worked out
            // from wall time can be waited for on the monotonic clock.
            const SYSTEMTIME now = clock.LocalNow();
            const std::int64_t start = clock.MonotonicMicroseconds();
            // The lead goes in as microseconds: a frame time of 12.5 ms becomes a lead of 12500.
            const std::int64_t instant =
                NextMinuteSendInstant(now, start, static_cast<std::int64_t>(delayMs * 1000.0));
            // The span is never empty: the instant always lies ahead.
            const std::int64_t span = instant - start;
            const auto showProgress = [this, &clock, start, span] {
                const std::int64_t done = clock.MonotonicMicroseconds() - start;
                // Percent of the wait done so far. For example, with span 30,000,000 µs and done
                // 7,500,000, progress_ is 25; the clamp keeps the value inside 0..100 once the
                // instant has passed.
                progress_ = static_cast<int>(std::clamp<std::int64_t>(done * 100 / span, 0, 100));
            };
            if (!WaitUntilUnlessStopped(clock, instant, stop, showProgress))
                return BroadcastResult::Stopped;
            // Stamped just before SynchronizeTime, after the wait, so it records when the command
            // was sent.
            lastSend_ = clock.LocalNow();
            return layer.SynchronizeTime() ? BroadcastResult::Sent : BroadcastResult::SendFailed;
        });
    // The bar then shows 100 after a successful send and 0 otherwise, however far the wait had
    // got.
    progressTimer_->stop();
    const bool sent = lastResult_ == BroadcastResult::Sent;
    progress_ = sent ? 100 : 0;
    SyncTimeProgressBar->setValue(progress_.load());
    ReportBroadcastResult(lastResult_);
    return sent;
}

void TSynkTimeForm::ForgetConnection()
{
    // Cleared before reject, so a later Ok runs against a null connection instead of the forgotten
    // one.
    connection_ = nullptr;
    // A rescan waits for the exchange's worker, so nothing is busy here; a
    // dialog that is busy all the same keeps itself open.
    reject();
}

TSynkTimeForm *GlobalSynkTimeForm()
{
    return globalForm;
}

void SetGlobalSynkTimeForm(TSynkTimeForm *form)
{
    globalForm = form;
}
