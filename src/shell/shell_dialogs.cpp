#include "shell/shell_dialogs.h"

#include <atomic>

namespace {

std::atomic<ShellDialogs *> g_dialogs{nullptr};

// What the password field holds when the user gives none.
constexpr std::int64_t kNoPasswordEntry = -1;

} // namespace

ShellDialogs *SetCurrentShellDialogs(ShellDialogs *dialogs)
{
    return g_dialogs.exchange(dialogs);
}

ShellDialogs *CurrentShellDialogs()
{
    return g_dialogs.load();
}

bool AskPassword(std::int64_t &password)
{
    ShellDialogs *d = CurrentShellDialogs();
    return d && d->InputPassword(password);
}

bool AskPasswordChange(std::int64_t &oldPassword, std::int64_t &newPassword)
{
    ShellDialogs *d = CurrentShellDialogs();
    return d && d->InputPasswordChange(oldPassword, newPassword);
}

bool AskDevicePassword(DevicePassword &password)
{
    password.reset();
    std::int64_t entered = kNoPasswordEntry;
    const bool asked = AskPassword(entered);
    DevicePassword given;
    const bool valid = asked && (entered == kNoPasswordEntry || PasswordFromEntry(entered, given));
    entered = 0;
    if (!valid)
        return false;
    password = given;
    return true;
}

PasswordChangeEntry AskDevicePasswordChangeEntry(std::uint32_t &oldPassword, std::uint32_t &newPassword)
{
    std::int64_t oldEntry = kNoPasswordEntry;
    std::int64_t newEntry = kNoPasswordEntry;
    if (!AskPasswordChange(oldEntry, newEntry))
        return PasswordChangeEntry::Cancelled;
    DevicePassword oldGiven;
    DevicePassword newGiven;
    const bool valid = PasswordFromEntry(oldEntry, oldGiven) && PasswordFromEntry(newEntry, newGiven);
    oldEntry = newEntry = 0;
    if (!valid)
        return PasswordChangeEntry::NotAPassword;
    oldPassword = *oldGiven;
    newPassword = *newGiven;
    return PasswordChangeEntry::Given;
}

bool AskDevicePasswordChange(std::uint32_t &oldPassword, std::uint32_t &newPassword)
{
    return AskDevicePasswordChangeEntry(oldPassword, newPassword) == PasswordChangeEntry::Given;
}

std::optional<std::string> AskOpenFileName(const std::string &caption, const std::string &filter)
{
    ShellDialogs *d = CurrentShellDialogs();
    return d ? d->ChooseOpenFile(caption, filter) : std::nullopt;
}

std::optional<std::string> AskSaveFileName(const std::string &caption, const std::string &filter,
                                           const std::string &defaultSuffix)
{
    ShellDialogs *d = CurrentShellDialogs();
    return d ? d->ChooseSaveFile(caption, filter, defaultSuffix) : std::nullopt;
}

bool AskPrinter(QPrinter &printer)
{
    ShellDialogs *d = CurrentShellDialogs();
    return d && d->ChoosePrinter(printer);
}
