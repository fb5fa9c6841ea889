/*
 * Wraps the password dialogs so that a caller only learns whether a password was given, with bad
 * entries reported here, and runs the settings-password change under the port lock, catching
 * exceptions so the port is always unlocked.
 */
#include "frames/pages/password_change.h"

#include "common/ui_services.h"
#include "devices/core/application_layer.h"
#include "frames/pages/link_failure.h"
#include "shell/input_parameters_dialog.h"
#include "shell/shell_dialogs.h"

#include <string>

namespace {

// How many times 50 ms the change waits for the port.
constexpr std::uint32_t kLockAttempts = 50;

// True for a password given; an entry that is no password is told, with
// what the command takes.
bool GivenOrTell(PasswordEntry entry, const char *failedText, const char *rangeText)
{
    // A cancelled entry shows nothing; only NotAPassword is reported, the range text joined after
    // a full stop.
    if (entry == PasswordEntry::NotAPassword)
        ShowMessageBox(std::string(failedText) + ". " + rangeText, kCaptionError);
    return entry == PasswordEntry::Given;
}

} // namespace

bool AskPasswordChangeOrTell(std::uint32_t &oldPassword, std::uint32_t &newPassword, const char *failedText)
{
    return GivenOrTell(AskDevicePasswordChangeEntry(oldPassword, newPassword), failedText,
                       TfmTInputParameters::kPasswordChangeRangeText);
}

bool AskPasswordOrTell(DevicePassword &password, NoPassword noPassword, const char *failedText)
{
    // When -1 is refused, the message uses the same range text as a password change.
    return GivenOrTell(AskDevicePasswordEntry(password, noPassword), failedText,
                       noPassword != NoPassword::Refused ? TfmTInputParameters::kPasswordRangeText
                                                         : TfmTInputParameters::kPasswordChangeRangeText);
}

void ChangeSettingsPasswordOrTell(zvkTApplicationLayer &layer, std::uint32_t &oldPassword,
                                  std::uint32_t &newPassword, const char *noPortText, const char *failedText)
{
    // The port is taken by hand rather than with PortLock, so the UnlockPort below must run on
    // every later path; the catch-all is what makes sure it does.
    if (!layer.LockPort(kLockAttempts)) {
        ShowMessageBox(noPortText, kCaptionError);
        return;
    }
    const LinkFailureWatch watch(layer);
    bool changed = false;
    try {
        changed = layer.ChangeSettingsPassword(oldPassword, newPassword);
    } catch (...) {
        changed = false;
    }
    layer.UnlockPort();
    // Both of the caller's passwords are zeroed whatever the outcome, before any message is shown.
    oldPassword = newPassword = 0;
    if (!changed)
        ShowMessageBox(watch.Told(failedText), kCaptionError);
}
