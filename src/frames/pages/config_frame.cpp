/*
 * Reads and writes a device's journal mask record: a TS debounce time and, where the layer has
 * journals, a setting mask and a TS mask shown as check lists. Activate rebuilds the lists from
 * the current device's counts and reads the record when the layer can exchange masks; the two
 * buttons read or write on demand. Each exchange runs on the user-interface thread inside a port
 * lock taken by ExchangeUnderLock, and every failure resets the view and shows an error box.
 * JournalDebounce converts between milliseconds in the spin box and the device's 1/256 s units.
 */
#include "frames/pages/config_frame.h"

#include "common/ui_services.h"
#include "common/waits.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "devices/journals/journal_mask_config.h"
#include "devices/core/port_lock.h"
#include "frames/widgets/control_images.h"
#include "frames/pages/layer_commands.h"
#include "frames/pages/link_failure.h"
#include "frames/widgets/named_widgets.h"
#include "shell/device_tree_filler.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"
#include "shell/number_edit.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr const char *kPortFailed = "Ошибка не могу получить доступ к порту";
constexpr const char *kReadFailed = "Ошибка чтения конфигурации";
constexpr const char *kWriteFailed = "Ошибка записи конфигурации";
// Shown after a successful write whose entered time was above kMaxMilliseconds.
constexpr const char *kDebounceLimited = "Время дребезга ТС не может превышать 996 ms: записано 996 ms";
constexpr std::uint32_t kLockAttempts = 50;
// Bit widths of the two masks, matching the uint16 and uint8 they are stored in.
constexpr int kSettingMaskBits = 16;
constexpr int kTSMaskBits = 8;

QGroupBox *Group(QWidget *parent, const char *name, const char *caption, const char *hint)
{
    QGroupBox *group = NamedGroup(parent, name, caption);
    group->setToolTip(QString::fromUtf8(hint));
    return group;
}

QListWidget *CheckList(QGroupBox *group, const char *name)
{
    auto *list = new QListWidget(group);
    list->setObjectName(QString::fromLatin1(name));
    auto *layout = new QVBoxLayout(group);
    layout->addWidget(list);
    return list;
}

// Item i, numbered i + 1 in its text, stands for bit i of the mask. Items start unticked and only
// the check box can be changed.
void Fill(QListWidget *list, const QString &prefix, int count)
{
    for (int i = 0; i < count; ++i) {
        auto *item = new QListWidgetItem(prefix + QString::number(i + 1), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

// For example, mask 5 (binary 101) ticks items 1 and 3. Bits beyond the list's items are ignored.
void ShowMask(QListWidget *list, unsigned mask)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState((mask >> i & 1u) != 0 ? Qt::Checked : Qt::Unchecked);
}

// For example, ticked items 2 and 4 give mask 10 (binary 1010). The item count is capped by
// ItemCount, so no shift passes the mask width.
unsigned TickedMask(const QListWidget *list)
{
    unsigned mask = 0;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            mask |= 1u << i;
    return mask;
}

} // namespace

// ---- Debounce time ----

std::uint8_t JournalDebounce::ToUnits(int milliseconds)
{
    // To the nearest 1/256 s in whole numbers: ms * 0.256 + 0.5, truncated.
    const int units = (std::max(milliseconds, 0) * 256 + 500) / 1000;
    // For example, 500 ms gives (128000 + 500) / 1000 = 128 units, and 999 ms gives 256, which is
    // cut to 255. Negative input gives 0.
    return static_cast<std::uint8_t>(std::min(units, 255));
}

bool JournalDebounce::IsLimited(int milliseconds)
{
    // 997 and 998 ms still round to the last unit, but the device keeps
    // 996 ms of them all the same: the user is told of every time cut.
    return milliseconds > kMaxMilliseconds;
}

// For example, 128 units give 128128 / 256 = 500 ms, and 255 units give 255128 / 256 = 996 ms.
int JournalDebounce::ToMilliseconds(std::uint8_t units)
{
    // 3.90625 ms a unit, to the nearest millisecond.
    return (units * 1000 + 128) / 256;
}

// ---- The page ----

TfmmConfigFrame::TfmmConfigFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fmmConfigFrame1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("RzToolbar1"));
    toolbar->setIconSize(QSize(32, 32));
    GetConfigToolButton =
        AddToolButton(toolbar, "GetConfigToolButton", "Читать конфигурацию", MdiLargeImageList::kReadOnce);
    SetConfigToolButton =
        AddToolButton(toolbar, "SetConfigToolButton", "Писать конфигурацию", MdiLargeImageList::kWriteToDevice);
    layout->addWidget(toolbar);

    Device05GroupBox = new QGroupBox(this);
    Device05GroupBox->setObjectName(QStringLiteral("Device05GroupBox"));
    auto *groups = new QHBoxLayout(Device05GroupBox);
    // The TS group's caption and hint keep the program's own spelling with
    // a Latin C; the items' prefix is all Cyrillic.
    SettingGroupBox = Group(Device05GroupBox, "SettingGroupBox", "Уставки", "Маска уставок в  аварийном  журнале");
    SettingCheckList = CheckList(SettingGroupBox, "SettingCheckList");
    RzGroupBox2 = Group(Device05GroupBox, "RzGroupBox2", "ТC", "Маска ТC в  аварийном  журнале");
    TUCheckList = CheckList(RzGroupBox2, "TUCheckList");
    RzGroupBox1 = Group(Device05GroupBox, "RzGroupBox1", "Время дребезга ТС(ms)",
                        "Время дребезга ТС диапазон 0 - 1 секунды   шаг 1/256 сек ");
    // The entry is not limited to what the device keeps; WriteConfig deals with times above
    // kMaxMilliseconds.
    TrillContactTCTime = new IntegerSpinBox(RzGroupBox1);
    TrillContactTCTime->setObjectName(QStringLiteral("TrillContactTCTime"));
    TrillContactTCTime->setRange(0, JournalDebounce::kMaxEditMilliseconds);
    TrillContactTCTime->setToolTip(
        QStringLiteral("Время дребезга еконтактов телесигнализации  диапазон 0 - 999 ms   шаг 1/256 ms "));
    auto *debounceLayout = new QVBoxLayout(RzGroupBox1);
    debounceLayout->addWidget(TrillContactTCTime);
    debounceLayout->addStretch(1);
    groups->addWidget(SettingGroupBox);
    groups->addWidget(RzGroupBox2);
    // Aligned to the top so the single spin box does not stretch to the height of the check lists.
    groups->addWidget(RzGroupBox1, 0, Qt::AlignTop);
    layout->addWidget(Device05GroupBox, 1);

    ConnectHandler(GetConfigToolButton, &QToolButton::clicked, this, [this] { GetConfigToolButtonClick(); });
    ConnectHandler(SetConfigToolButton, &QToolButton::clicked, this, [this] { SetConfigToolButtonClick(); });
}

TfmmConfigFrame::~TfmmConfigFrame() = default;

zvkTApplicationLayer *TfmmConfigFrame::CurrentLayer()
{
    // Looked up in the live manager on every call; nothing is cached between exchanges.
    zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    return device ? device->GetApplicationLayer() : nullptr;
}

// For example, a device with 20 settings gets 16 items, and a negative count gets none.
int TfmmConfigFrame::ItemCount(int count, int maskBits)
{
    // A tick beyond the mask's bits could not be stored: no item offers it.
    return std::clamp(count, 0, maskBits);
}

void TfmmConfigFrame::Activate()
{
    // The lists are rebuilt before any read, so ShowMask works on items that match the current
    // device.
    ResetView();
    zvkTApplicationLayer *layer = CurrentLayer();
    // A device whose layer cannot carry the record is not asked: every
    // showing of the page would only end in an error box.
    const bool exchanges = !layer || CanExchangeJournalMasks(*layer);
    GetConfigToolButton->setEnabled(exchanges);
    SetConfigToolButton->setEnabled(exchanges);
    if (exchanges)
        ReadConfig();
}

void TfmmConfigFrame::GetConfigToolButtonClick()
{
    // The status goes to busy and queued events are processed before the exchange, which holds the
    // user-interface thread until it ends.
    ShowMainReadyStatus(false);
    WaitPumpingMessages(100, 5);
    ReadConfig();
    ShowMainReadyStatus(true);
}

void TfmmConfigFrame::SetConfigToolButtonClick()
{
    ShowMainReadyStatus(false);
    WaitPumpingMessages(100, 5);
    WriteConfig();
    ShowMainReadyStatus(true);
}

void TfmmConfigFrame::ResetView()
{
    SettingCheckList->clear();
    TUCheckList->clear();
    TrillContactTCTime->setValue(0);
    zvkTApplicationLayer *layer = CurrentLayer();
    // Without journals both mask groups are hidden and left empty, while the debounce group stays
    // visible.
    const bool journals = layer && layer->HasJournals();
    SettingGroupBox->setVisible(journals);
    RzGroupBox2->setVisible(journals);
    if (!journals)
        return;
    Fill(SettingCheckList, QStringLiteral("Уст"), ItemCount(layer->GetSettingCount(), kSettingMaskBits));
    Fill(TUCheckList, QStringLiteral("ТС"), ItemCount(layer->GetTSCount(), kTSMaskBits));
}

void TfmmConfigFrame::Fail(const std::string &text)
{
    // The view is reset before the message, so a failed read leaves no ticks or time from earlier.
    ResetView();
    ShowMessageBox(text, kCaptionError);
}

bool TfmmConfigFrame::ExchangeUnderLock(const std::function<bool(zvkTApplicationLayer &)> &exchange)
{
    zvkTApplicationLayer *layer = CurrentLayer();
    if (!layer) {
        Fail(kPortFailed);
        return false;
    }
    // The lock is held for the whole callback, including its widget updates, and released when
    // this returns.
    const PortLock lock(*layer, kLockAttempts);
    if (!lock.Locked()) {
        Fail(kPortFailed);
        return false;
    }
    return exchange(*layer);
}

bool TfmmConfigFrame::ReadConfig()
{
    return ExchangeUnderLock([this](zvkTApplicationLayer &layer) {
        const LinkFailureWatch watch(layer);
        std::vector<std::uint8_t> bytes;
        TJournalMaskConfig config;
        // Record 0 is read. A failed exchange and bytes that do not parse both end in the same
        // error.
        if (!layer.ReadJournalMaskConfig(0, bytes) || !config.FromBytes(bytes)) {
            Fail(watch.Told(kReadFailed));
            return false;
        }
        // The debounce time is shown even when the device has no journals.
        TrillContactTCTime->setValue(JournalDebounce::ToMilliseconds(config.TSDebounce));
        // Masks are shown only where ResetView filled the lists.
        if (layer.HasJournals()) {
            ShowMask(SettingCheckList, config.SettingMask);
            ShowMask(TUCheckList, config.TSMask);
        }
        return true;
    });
}

bool TfmmConfigFrame::WriteConfig()
{
    return ExchangeUnderLock([this](zvkTApplicationLayer &layer) {
        const int milliseconds = TrillContactTCTime->value();
        TJournalMaskConfig config;
        config.TSDebounce = JournalDebounce::ToUnits(milliseconds);
        // Without journals the masks keep TJournalMaskConfig's own values.
        if (layer.HasJournals()) {
            // The casts keep the low 16 and 8 bits, and ItemCount already limits the items to
            // those widths.
            config.SettingMask = static_cast<std::uint16_t>(TickedMask(SettingCheckList));
            config.TSMask = static_cast<std::uint8_t>(TickedMask(TUCheckList));
        }
        const LinkFailureWatch watch(layer);
        if (!layer.WriteJournalMaskConfig(0, config.ToBytes())) {
            Fail(watch.Told(kWriteFailed));
            return false;
        }
        // Checked only after a successful write, against the entered milliseconds rather than the
        // units.
        if (JournalDebounce::IsLimited(milliseconds)) {
            // The edit shows what the device now holds.
            TrillContactTCTime->setValue(JournalDebounce::kMaxMilliseconds);
            ShowMessageBox(kDebounceLimited, kCaptionWarning);
        }
        return true;
    });
}
