#include "frames/pages/set_time_frame.h"

#include "common/time_routines.h"
#include "common/ui_services.h"
#include "common/waits.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/port_lock.h"
#include "frames/widgets/control_images.h"
#include "frames/pages/layer_commands.h"
#include "frames/pages/link_failure.h"
#include "frames/pages/time_frame_clock.h"
#include "shell/device_tree_filler.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr const char *kPortText = "Немогу открыть Сом порт";
constexpr const char *kWriteTimeFailed = "Ошибка записи времени";
constexpr const char *kReadTimeFailed = "Ошибка чтения времени";
constexpr const char *kReadSeasonsFailed = "Ошибка чтения сезонов";
constexpr const char *kWriteSeasonsFailed = "Ошибка записи сезонов";
// Every exchange of the page takes the port lock in 50 attempts.
constexpr std::uint32_t kLockAttempts = 50;
// A set-only device gets the current second with the time the wait took.
constexpr std::int64_t kSetOnlyWaitMicroseconds = 200000;

QLineEdit *Edit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    return edit;
}

QGroupBox *Group(QWidget *parent, const char *caption, QLineEdit *&edit, const char *name)
{
    auto *group = new QGroupBox(QString::fromUtf8(caption), parent);
    auto *layout = new QVBoxLayout(group);
    edit = Edit(group, name);
    layout->addWidget(edit);
    return group;
}

// A seasons exchange under the port lock. False without a device, or when
// the port or the exchange failed; true, nothing exchanged, for a device
// that keeps no seasons.
template <class Exchange>
bool SeasonsExchange(zvkTApplicationLayer *layer, Exchange exchange)
{
    if (!layer)
        return false;
    if (!layer->SupportsSeasons())
        return true;
    const PortLock lock(*layer, kLockAttempts);
    return lock.Locked() && exchange(*layer);
}

QString LongText(const SYSTEMTIME &time)
{
    std::string text;
    FormatLongDateTime(time, text);
    return QString::fromStdString(text);
}

// Whether the layer's time read asks the device. A set-only clock is not
// read at all, and over IEC 60870-5-101 the read gives back the time the
// device confirmed at the last clock synchronisation, which does not tick:
// compared with the computer's clock it would show a drift that the device
// never had.
bool ReadsDeviceClock(const zvkTApplicationLayer &layer)
{
    return !layer.IsTimeSetOnly() && !IsIec101Layer(layer);
}

// A date the page can show, and so compare; a device may send one that is
// none ("Incorrect Date").
bool IsComparableDate(const SYSTEMTIME &time)
{
    if (SystemTimeToSeconds2000(time) == kInvalidSeconds2000)
        return false;
    std::string date;
    FormatLongDate(time, date);
    return date != kIncorrectDateText;
}

} // namespace

TfrmTSetTimeFrame::TfrmTSetTimeFrame(QWidget *parent) : QWidget(parent), clock_(&SystemTimeFrameClock())
{
    setObjectName(QStringLiteral("frmTSetTimeFrame1"));
    auto *layout = new QVBoxLayout(this);
    auto *toolbar = new QToolBar(this);
    toolbar->setIconSize(QSize(32, 32));
    ReadTimeToolButton =
        AddToolButton(toolbar, "ReadTimeToolButton", "Прочитать время", MdiLargeImageList::kReadOnce);
    SetTimeToolButton = AddToolButton(toolbar, "SetTimeToolButton", "Записать время", MdiLargeImageList::kWriteToDevice);
    layout->addWidget(toolbar);

    auto *grid = new QGridLayout;
    grid->addWidget(Group(this, "Время устройства", DeviceTimeEdit, "DeviceTimeEdit"), 0, 0);
    grid->addWidget(Group(this, "Время системы", SystemTimeEdit, "SystemTimeEdit"), 0, 1);
    QGroupBox *shift = Group(this, "Разница во времени ,с", DeviceTimeShift, "DeviceTimeShift");
    shift->setToolTip(QStringLiteral("Разница во времени между системой и датчиком"));
    grid->addWidget(shift, 1, 0);
    DayLighteEnableCheckBox = new QCheckBox(QStringLiteral("Переход Зима/Лето"), this);
    DayLighteEnableCheckBox->setObjectName(QStringLiteral("DayLighteEnableCheckBox"));
    DayLighteEnableCheckBox->setChecked(false);
    grid->addWidget(DayLighteEnableCheckBox, 1, 1);
    grid->addWidget(Group(this, "Переход лето", DeviceSummerDayLight, "DeviceSummerDayLight"), 2, 0);
    grid->addWidget(Group(this, "Переход зима", DeviceWinterDayLight, "DeviceWinterDayLight"), 3, 0);
    grid->addWidget(Group(this, "Переход лето", SystemSummerDayLight, "SystemSummerDayLight"), 2, 1);
    grid->addWidget(Group(this, "Переход зима", SystemWinterDayLight, "SystemWinterDayLight"), 3, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    ConnectHandler(ReadTimeToolButton, &QToolButton::clicked, this, [this] { ReadTimeToolButtonClick(); });
    ConnectHandler(SetTimeToolButton, &QToolButton::clicked, this, [this] { SetTimeToolButtonClick(); });
}

TfrmTSetTimeFrame::~TfrmTSetTimeFrame() = default;

zvkTApplicationLayer *TfrmTSetTimeFrame::Layer() const
{
    zvkTDevice *device = snapshot_.GetDevice(CurrentDevice);
    return device ? device->GetApplicationLayer() : nullptr;
}

void TfrmTSetTimeFrame::Activate()
{
    GlobalDeviceManager.CopyTo(snapshot_);
    for (QLineEdit *edit : {DeviceTimeEdit, SystemTimeEdit, DeviceTimeShift, DeviceSummerDayLight,
                            DeviceWinterDayLight, SystemSummerDayLight, SystemWinterDayLight})
        edit->clear();
    zvkTApplicationLayer *layer = Layer();
    const bool seasons = layer && layer->SupportsSeasons();
    for (QWidget *control : std::initializer_list<QWidget *>{DeviceSummerDayLight, DeviceWinterDayLight,
                                                             SystemSummerDayLight, SystemWinterDayLight,
                                                             DayLighteEnableCheckBox})
        control->setEnabled(seasons);
    EnableCommands();
}

void TfrmTSetTimeFrame::EnableCommands()
{
    zvkTApplicationLayer *layer = Layer();
    const bool clock = layer && CanExchangeClock(*layer);
    ReadTimeToolButton->setEnabled(clock && ReadsDeviceClock(*layer));
    SetTimeToolButton->setEnabled(clock);
}

void TfrmTSetTimeFrame::RestoreCommands()
{
    EnableCommands();
    ShowMainReadyStatus(true);
}

void TfrmTSetTimeFrame::RunCommand(const char *statusText, std::initializer_list<Step> steps)
{
    ReadTimeToolButton->setEnabled(false);
    SetTimeToolButton->setEnabled(false);
    ShowMainReadyStatus(false, statusText);
    WaitPumpingMessages(100, 5);
    std::string error;
    for (const Step &step : steps) {
        // Watched step by step: an error a step before got past (a retried
        // request) is no reason for this one's failure.
        const LinkFailureWatch watch(Layer());
        if (!(this->*step.Run)()) {
            error = watch.Told(step.FailedText);
            break;
        }
    }
    RestoreCommands();
    if (!error.empty())
        ShowMessageBox(error, kCaptionMessage);
}

void TfrmTSetTimeFrame::ReadTimeToolButtonClick()
{
    RunCommand("Чтение времени", {{&TfrmTSetTimeFrame::ReadTime, kReadTimeFailed},
                                  {&TfrmTSetTimeFrame::ReadSeasons, kReadSeasonsFailed}});
}

void TfrmTSetTimeFrame::SetTimeToolButtonClick()
{
    // A write stops at its first failing step: no seasons after a failed time.
    RunCommand("Установка времени", {{&TfrmTSetTimeFrame::WriteTime, kWriteTimeFailed},
                                     {&TfrmTSetTimeFrame::WriteSeasons, kWriteSeasonsFailed},
                                     {&TfrmTSetTimeFrame::ReadTime, kReadTimeFailed},
                                     {&TfrmTSetTimeFrame::ReadSeasons, kReadSeasonsFailed}});
}

SYSTEMTIME TfrmTSetTimeFrame::AlignToSendDelay(zvkTApplicationLayer &layer)
{
    // The request leaves the line's transfer time before the boundary, so
    // that the device takes the new second as it begins.
    const double delayMs = std::clamp(layer.GetTimeSendDelay(), 0.0, 1000.0);
    const auto waitMicroseconds = static_cast<std::int64_t>((1000.0 - delayMs) * 1000.0);
    const SecondBoundary boundary = WaitForNextSecond(*clock_);
    WaitUntil(*clock_, boundary.Monotonic + waitMicroseconds);
    return AddOneSecond(boundary.Time);
}

bool TfrmTSetTimeFrame::WriteTime()
{
    zvkTApplicationLayer *layer = Layer();
    if (!layer)
        return false;
    const int layout = layer->GetTimeLayout();
    const PortLock lock(*layer, kLockAttempts);
    if (!lock.Locked()) {
        ShowMessageBox(kPortText, kCaptionMessage);
        return false;
    }
    // The time is taken once the link is clear: reading off what the device
    // may hold from an abandoned exchange takes polls whose time would
    // otherwise come between the lined-up second and the request, and the
    // device's clock would be set late by it.
    if (!layer->ClearLinkBeforeTimedWrite())
        return false;
    SYSTEMTIME t;
    if (layer->IsTimeSetOnly()) {
        const SecondBoundary boundary = WaitForNextSecond(*clock_);
        WaitUntil(*clock_, boundary.Monotonic + kSetOnlyWaitMicroseconds);
        t = boundary.Time;
        const std::int64_t elapsed = clock_->MonotonicMicroseconds() - boundary.Monotonic;
        t.wMilliseconds = static_cast<std::uint16_t>(std::clamp<std::int64_t>(elapsed / 1000, 0, 999));
    } else {
        t = AlignToSendDelay(*layer);
    }
    lastSent_ = t;
    return layer->WriteTime(t, layout);
}

void TfrmTSetTimeFrame::ShowTimes(const SYSTEMTIME &computer, const SYSTEMTIME &device)
{
    SystemTimeEdit->setText(LongText(computer));
    DeviceTimeEdit->setText(LongText(device));
    if (!IsComparableDate(device) || !IsComparableDate(computer)) {
        DeviceTimeShift->clear();
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%0.3f", SystemTimeDifference(computer, device));
    DeviceTimeShift->setText(QString::fromLatin1(text));
}

bool TfrmTSetTimeFrame::ReadTime()
{
    zvkTApplicationLayer *layer = Layer();
    if (!layer)
        return false;
    const int layout = layer->GetTimeLayout();
    SYSTEMTIME device{};
    if (!ReadsDeviceClock(*layer)) {
        // Compared with the time last sent, not with the computer's clock
        // now: on IEC 60870-5-101 this is the time the device confirmed at
        // the last write, and nothing is exchanged. Nothing to show when
        // the layer has no time to give.
        if (!layer->ReadTime(device, layout))
            return false;
        ShowTimes(lastSent_, device);
        return true;
    }
    const PortLock lock(*layer, kLockAttempts);
    if (!lock.Locked())
        return false;
    const SYSTEMTIME computer = AlignToSendDelay(*layer);
    if (!layer->ReadTime(device, layout))
        return false;
    ShowTimes(computer, device);
    return true;
}

bool TfrmTSetTimeFrame::ReadSeasons()
{
    return SeasonsExchange(Layer(), [this](zvkTApplicationLayer &layer) {
        if (!layer.ReadSeasons(season_))
            return false;
        ShowSeasons();
        return true;
    });
}

bool TfrmTSetTimeFrame::WriteSeasons()
{
    return SeasonsExchange(Layer(), [this](zvkTApplicationLayer &layer) {
        season_.LoadFromWindows();
        return DayLighteEnableCheckBox->isChecked() ? layer.WriteSeasons(season_) : layer.DisableSeasons();
    });
}

void TfrmTSetTimeFrame::ShowSeasons()
{
    zvkTTimeSeason system;
    system.LoadFromWindows();
    std::string text;
    system.GetSummerText(text);
    SystemSummerDayLight->setText(QString::fromStdString(text));
    system.GetWinterText(text);
    SystemWinterDayLight->setText(QString::fromStdString(text));
    season_.GetSummerText(text);
    DeviceSummerDayLight->setText(QString::fromStdString(text));
    season_.GetWinterText(text);
    DeviceWinterDayLight->setText(QString::fromStdString(text));
}
