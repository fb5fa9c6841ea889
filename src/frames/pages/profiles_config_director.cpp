/*
 * Moves a profile-journal configuration between the frame's controls, the stored settings and the
 * device. Check lists map to bit masks by item index, and spin boxes and the combo box map to
 * single fields of config_. Each device exchange goes through RunLocked under the port lock, and a
 * refused command is reported with what the link watch saw. SetFrame must come before any Fill,
 * Show or Store call, since they dereference frame_. The lists must be filled before ShowConfig,
 * which checks items by index.
 */
#include "frames/pages/profiles_config_director.h"

#include "common/ui_services.h"
#include "common/waits.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "devices/core/port_lock.h"
#include "devices/journals/profiles_channels.h"
#include "frames/pages/link_failure.h"
#include "frames/pages/password_change.h"
#include "frames/pages/profiles_config_frame.h"
#include "shell/device_tree_filler.h"
#include "shell/shell_dialogs.h"

#include <QComboBox>
#include <QSpinBox>
#include <QListWidget>

#include <algorithm>
#include <optional>
#include <string>

namespace {

constexpr const char *kPortText = "Не могу получить доступ к порту";
constexpr const char *kReadFailedText = "Ошибка чтения";
constexpr const char *kStartFailedText = "Ошибка старта";
constexpr const char *kStopFailedText = "Ошибка стопа";
constexpr const char *kPasswordFailedText = "Не могу сменить пароль";
constexpr const char *kBusyText = "Процесс...";

// FillStopSettingList makes items "Уставка1" to "Уставка16", so StopSetting bits 0 to 15 are the
// only ones shown or stored.
constexpr int kStopSettingCount = 16;

// Texts of the write results 1 to 4; 0 shows nothing.
const char *WriteResultText(int result)
{
    // kProfilesWriteFailed, which RunLocked gives back when an exchange throws, falls to the
    // default text like any unlisted result.
    switch (result) {
    case zvkTApplicationLayer::kProfilesDone: return nullptr;
    case zvkTApplicationLayer::kProfilesReadBackFailed: return "Ошибка чтения";
    case zvkTApplicationLayer::kProfilesReadBackDiffers: return "Несовпадение записаного и прочитаного";
    case zvkTApplicationLayer::kProfilesPasswordRefused: return "Ошибка записи пароля";
    default: return "Ошибка записи";
    }
}

// Runs one exchange inside the layer's port lock; nullopt (after telling the
// user) when the lock cannot be taken. An exception counts as the failure
// value given.
template <class Result, class Exchange>
std::optional<Result> RunLocked(zvkTApplicationLayer *layer, Result failure, Exchange exchange)
{
    if (layer == nullptr) {
        ShowMessageBox(kPortText, kCaptionError);
        return std::nullopt;
    }
    // The lock lives until the function returns, so the exchange runs and returns while it is
    // held, including after the catch.
    const PortLock lock(*layer, TProfilesConfigVisualDirector::kLockAttempts);
    if (!lock.Locked()) {
        ShowMessageBox(kPortText, kCaptionError);
        return std::nullopt;
    }
    // The failure value is returned inside the optional, so callers cannot tell a thrown exchange
    // from a failure the device reported.
    try {
        return exchange(*layer);
    } catch (...) {
        return failure;
    }
}

// The command's failure message with what the device answered during it.
void TellFailure(const LinkFailureWatch &watch, const char *text)
{
    ShowMessageBox(watch.Told(text), kCaptionError);
}

// A stored value past the edit's range shows as its maximum.
void ShowWord(QSpinBox &edit, std::uint32_t value)
{
    // The range is set before the value so setValue does not clamp it further. std::min also keeps
    // values above INT_MAX from wrapping in the cast.
    constexpr int kMaximum = TProfilesConfigVisualDirector::kMaximumWord;
    edit.setRange(0, kMaximum);
    edit.setValue(static_cast<int>(std::min<std::uint32_t>(value, kMaximum)));
}

} // namespace

// Item i is checked when bit i is set. For example, mask 5 checks items 0 and 2. Items from 32 on
// are always unchecked, because the i < 32 test keeps the shift within the 32-bit mask.
void CheckListFromMask(QListWidget &list, std::uint32_t mask)
{
    for (int i = 0; i < list.count(); ++i)
        list.item(i)->setCheckState(i < 32 && (mask >> i & 1u) != 0 ? Qt::Checked : Qt::Unchecked);
}

// This is the inverse of CheckListFromMask. Checked items 0 and 2 give 5, and items past 31 are
// ignored.
std::uint32_t CheckListToMask(const QListWidget &list)
{
    std::uint32_t mask = 0;
    for (int i = 0; i < list.count() && i < 32; ++i)
        if (list.item(i)->checkState() == Qt::Checked)
            mask |= 1u << i;
    return mask;
}

// Gives nullptr when no device matches CurrentDevice. RunLocked then shows the port message.
zvkTApplicationLayer *TProfilesConfigVisualDirector::Layer() const
{
    zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    return device != nullptr ? device->GetApplicationLayer() : nullptr;
}

void TProfilesConfigVisualDirector::SetFrame(TTfmProfilesConfigFrame *frame)
{
    frame_ = frame;
}

// One checkable item per kProfileChannels entry, in table order, so an item's index is its
// TypeMask bit.
void TProfilesConfigVisualDirector::FillChannelList()
{
    QListWidget &list = *frame_->ProfilesMaskCheckList;
    list.clear();
    for (const ProfileChannel &channel : kProfileChannels) {
        auto *item = new QListWidgetItem(QString::fromUtf8(channel.Label), &list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

void TProfilesConfigVisualDirector::FillStopSettingList()
{
    QListWidget &list = *frame_->SettingSttopMaskCheckBox;
    list.clear();
    for (int i = 1; i <= kStopSettingCount; ++i) {
        auto *item = new QListWidgetItem(QStringLiteral("Уставка%1").arg(i), &list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

// The item order fixes the stored IntervalType: index 0 is the first item and index 1 the second.
void TProfilesConfigVisualDirector::FillIntervalTypeList()
{
    QComboBox &box = *frame_->ProfilesIntervalTypeComboBox;
    box.clear();
    box.addItem(QStringLiteral("Период сети"));
    box.addItem(QStringLiteral("Секунда"));
}

void TProfilesConfigVisualDirector::ShowConfig()
{
    // Bits at or above a list's item count have no item and are dropped on the next StoreConfig.
    CheckListFromMask(*frame_->ProfilesMaskCheckList, config_.TypeMask);
    CheckListFromMask(*frame_->SettingSttopMaskCheckBox, config_.StopSetting);
    ShowWord(*frame_->IntervalEdit, config_.RecordInterval);
    // A type outside the list chooses none.
    const int type = config_.IntervalType < static_cast<std::uint32_t>(frame_->ProfilesIntervalTypeComboBox->count())
                         ? static_cast<int>(config_.IntervalType)
                         : -1;
    frame_->ProfilesIntervalTypeComboBox->setCurrentIndex(type);
    ShowWord(*frame_->RecordsAfterStop, config_.RecordAfterStop);
}

// Takes the controls into config_ and saves it. WriteConfig calls this before the exchange, so the
// page's values are saved even when the port or the write fails.
void TProfilesConfigVisualDirector::StoreConfig()
{
    config_.TypeMask = CheckListToMask(*frame_->ProfilesMaskCheckList);
    config_.StopSetting = CheckListToMask(*frame_->SettingSttopMaskCheckBox);
    // The edits hold whole numbers of 0 to 65535 only.
    config_.RecordInterval = static_cast<std::uint32_t>(frame_->IntervalEdit->value());
    // No choice is stored as -1, which no write accepts.
    config_.IntervalType = static_cast<std::uint32_t>(frame_->ProfilesIntervalTypeComboBox->currentIndex());
    config_.RecordAfterStop = static_cast<std::uint32_t>(frame_->RecordsAfterStop->value());
    config_.Save();
}

void TProfilesConfigVisualDirector::LoadConfig()
{
    config_.Load();
    ShowConfig();
}

// Saving right after Clear makes the stored settings empty as well as the page.
void TProfilesConfigVisualDirector::ClearConfig()
{
    config_.Clear();
    config_.Save();
    ShowConfig();
}

void TProfilesConfigVisualDirector::ReadConfig()
{
    // Read into a copy: a failed read leaves the page as it was.
    TProfilesConfig read = config_;
    zvkTApplicationLayer *layer = Layer();
    const LinkFailureWatch watch(layer);
    const std::optional<int> result =
        RunLocked(layer, zvkTApplicationLayer::kProfilesWriteFailed,
                  [&](zvkTApplicationLayer &locked) { return locked.ReadProfilesConfig(&read); });
    if (!result)
        return;
    // Any other result, including the value stood in for a thrown exchange, shows the read failure
    // and keeps the copy unused.
    if (*result != zvkTApplicationLayer::kProfilesDone) {
        TellFailure(watch, kReadFailedText);
        return;
    }
    config_ = read;
    ShowConfig();
}

void TProfilesConfigVisualDirector::WriteConfig()
{
    zvkTApplicationLayer *layer = Layer();
    DevicePassword password;
    // Only 32-bit passwords exist on the device: a larger entry would be
    // sent as another password than the one typed. "No password" is sent
    // as all bits set, which the device holds when none was given.
    if (layer != nullptr && layer->ProfilesNeedPassword() &&
        !AskPasswordOrTell(password, NoPassword::AllBitsSet,
                           WriteResultText(zvkTApplicationLayer::kProfilesPasswordRefused)))
        return;
    // Runs only after the password step succeeds. A false return from AskPasswordOrTell leaves
    // config_ and the settings untouched.
    StoreConfig();
    const LinkFailureWatch watch(layer);
    const std::optional<int> result =
        RunLocked(layer, zvkTApplicationLayer::kProfilesWriteFailed,
                  [&](zvkTApplicationLayer &locked) { return locked.WriteProfilesConfig(&config_, password); });
    // The password serves this one command and is not kept.
    password.reset();
    // On nullopt RunLocked has already shown the port message, so nothing more is told.
    if (!result)
        return;
    // kProfilesDone gives nullptr and shows nothing. Every other result shows its text with the
    // watch's account.
    if (const char *text = WriteResultText(*result))
        TellFailure(watch, text);
}

void TProfilesConfigVisualDirector::SetRecording(bool on, const char *failedText)
{
    zvkTApplicationLayer *layer = Layer();
    const LinkFailureWatch watch(layer);
    const std::optional<bool> ok =
        RunLocked(layer, false, [on](zvkTApplicationLayer &locked) { return locked.SetProfilesRecording(on); });
    // A thrown exchange counts as false and shows failedText. A port that could not be locked
    // shows only the port message.
    if (ok && !*ok)
        TellFailure(watch, failedText);
}

void TProfilesConfigVisualDirector::StartRecording()
{
    SetRecording(true, kStartFailedText);
}

void TProfilesConfigVisualDirector::StopRecording()
{
    SetRecording(false, kStopFailedText);
}

// Gives the device's answer, or -1 when there is no layer, the lock fails or the exchange throws.
// In the first two cases the port message is also shown.
int TProfilesConfigVisualDirector::ReadRecordingState()
{
    const std::optional<int> state =
        RunLocked(Layer(), -1, [](zvkTApplicationLayer &layer) { return layer.GetProfilesRecording(); });
    return state.value_or(-1);
}

void TProfilesConfigVisualDirector::ChangePassword()
{
    std::uint32_t oldPassword = 0;
    std::uint32_t newPassword = 0;
    if (!AskPasswordChangeOrTell(oldPassword, newPassword, kPasswordFailedText))
        return;
    ShowMainReadyStatus(false, kBusyText);
    WaitPumpingMessages(100, 5);
    zvkTApplicationLayer *layer = Layer();
    const LinkFailureWatch watch(layer);
    const std::optional<bool> changed =
        RunLocked(layer, false, [&](zvkTApplicationLayer &locked) {
            return locked.ChangeJournalPassword(oldPassword, newPassword);
        });
    // Both passwords are zeroed right after the exchange, before any message is shown.
    oldPassword = newPassword = 0;
    // The status line comes back also when the port was not to be had.
    ShowMainReadyStatus(true);
    if (changed && !*changed)
        TellFailure(watch, kPasswordFailedText);
}
