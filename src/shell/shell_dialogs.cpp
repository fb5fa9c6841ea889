/*
 * Routes the shell's password and file dialogs through one ShellDialogs object held in an atomic
 * pointer; each Ask function gives false or nullopt while none is installed. Password entries
 * arrive as 64-bit numbers, where -1 means no password. TakeEntry turns each entry into a
 * DevicePassword under the NoPassword rule and wipes the number. The Entry functions then map the
 * outcome to Cancelled, NotAPassword or Given.
 */
#include "shell/shell_dialogs.h"

#include <atomic>

#include <QFileInfo>
#include <QString>

namespace {

std::atomic<ShellDialogs *> g_dialogs{nullptr};

// What the password field holds when the user gives none.
constexpr std::int64_t kNoPasswordEntry = -1;
// The password a device holds when none was given.
constexpr std::uint32_t kAllBitsSet = 0xFFFFFFFFu;

} // namespace

ShellDialogs *SetCurrentShellDialogs(ShellDialogs *dialogs)
{
    // One atomic swap both installs the new implementation and returns the old one.
    return g_dialogs.exchange(dialogs);
}

ShellDialogs *CurrentShellDialogs()
{
    return g_dialogs.load();
}

bool AskPassword(std::int64_t &password, NoPassword noPassword)
{
    ShellDialogs *d = CurrentShellDialogs();
    return d && d->InputPassword(password, noPassword);
}

bool AskPasswordChange(std::int64_t &oldPassword, std::int64_t &newPassword)
{
    ShellDialogs *d = CurrentShellDialogs();
    return d && d->InputPasswordChange(oldPassword, newPassword);
}

namespace {

// An entry of the password dialog as a device password; the entry itself is
// wiped, so the number lives only in the password handed on.
bool TakeEntry(std::int64_t &entry, DevicePassword &password, NoPassword noPassword)
{
    bool valid = false;
    // The cases: -1 with AllBitsSet gives 4294967295. -1 with Allowed is valid but leaves the
    // password empty. -1 with Refused fails. Any other number is left to PasswordFromEntry.
    if (entry != kNoPasswordEntry)
        valid = PasswordFromEntry(entry, password);
    else if (noPassword == NoPassword::AllBitsSet) {
        password = kAllBitsSet;
        valid = true;
    } else
        valid = noPassword == NoPassword::Allowed;
    // The entry is zeroed on every path, whether it was valid or not.
    entry = 0;
    return valid;
}

} // namespace

PasswordEntry AskDevicePasswordEntry(DevicePassword &password, NoPassword noPassword)
{
    // The password is emptied first, so a cancel or a refused entry never leaves behind a password
    // from an earlier call.
    password.reset();
    std::int64_t entry = kNoPasswordEntry;
    if (!AskPassword(entry, noPassword))
        return PasswordEntry::Cancelled;
    DevicePassword given;
    if (!TakeEntry(entry, given, noPassword))
        return PasswordEntry::NotAPassword;
    password = given;
    return PasswordEntry::Given;
}

bool AskDevicePassword(DevicePassword &password)
{
    // Cancelled and NotAPassword both give false here, so callers of this form cannot tell them
    // apart.
    return AskDevicePasswordEntry(password) == PasswordEntry::Given;
}

PasswordEntry AskDevicePasswordChangeEntry(std::uint32_t &oldPassword, std::uint32_t &newPassword)
{
    std::int64_t oldEntry = kNoPasswordEntry;
    std::int64_t newEntry = kNoPasswordEntry;
    if (!AskPasswordChange(oldEntry, newEntry))
        return PasswordEntry::Cancelled;
    DevicePassword oldGiven;
    DevicePassword newGiven;
    // Both entries are taken before either result is checked, so both are wiped even when the
    // first is refused.
    const bool oldValid = TakeEntry(oldEntry, oldGiven, NoPassword::Refused);
    const bool newValid = TakeEntry(newEntry, newGiven, NoPassword::Refused);
    if (!oldValid || !newValid)
        return PasswordEntry::NotAPassword;
    oldPassword = *oldGiven;
    newPassword = *newGiven;
    return PasswordEntry::Given;
}

bool AskDevicePasswordChange(std::uint32_t &oldPassword, std::uint32_t &newPassword)
{
    return AskDevicePasswordChangeEntry(oldPassword, newPassword) == PasswordEntry::Given;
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

std::optional<std::string> ChosenNameRefusal(const QString &name)
{
    // A name that really holds U+FFFD is taken when a file of exactly those
    // bytes is there.
    if (!name.contains(QChar::ReplacementCharacter) || QFileInfo::exists(name))
        return std::nullopt;
    return "Имя «" + name.toStdString() +
           "» нельзя сохранить без искажения: в имени файла или папки есть байты не в кодировке UTF-8. Выберите "
           "другое имя.";
}
