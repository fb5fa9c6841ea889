#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "devices/core/application_layer.h"

class QPrinter;
class QString;

// What "no password" (the field left at -1) stands for: none given (the
// command sends none); all 32 bits set, which is how the devices hold a
// counter or journal password never given, for the commands that send one
// whatever the user gave; or nothing, where the command must not go without
// a password. The password dialog offers -1 unless it is refused.
enum class NoPassword { Allowed, AllBitsSet, Refused };

// The shell's own dialogs that frames and directors ask for: device
// passwords and file choosers. Like the UI services below the shell, one
// implementation is installed for the process (the Qt one in the program, a
// scripted one in tests), so no test ever waits on a modal window.
// User-interface thread only.
class ShellDialogs
{
public:
    virtual ~ShellDialogs() = default;

    // A device password: 0 to 4294967295, or -1 (none) unless it is
    // refused; false when cancelled.
    virtual bool InputPassword(std::int64_t &password, NoPassword noPassword) = 0;
    // The old and the new password (the new one typed twice); false when cancelled.
    virtual bool InputPasswordChange(std::int64_t &oldPassword, std::int64_t &newPassword) = 0;
    // A file to read; nullopt when cancelled. The filter is in the toolkit's
    // form, e.g. "Таблицы (*.s);;Все файлы (*)".
    virtual std::optional<std::string> ChooseOpenFile(const std::string &caption, const std::string &filter) = 0;
    // A file to write; the default suffix (without the dot) is added to a
    // name typed without one. Nullopt when cancelled.
    virtual std::optional<std::string> ChooseSaveFile(const std::string &caption, const std::string &filter,
                                                      const std::string &defaultSuffix) = 0;
    // The system's print dialog set up the printer; false when cancelled.
    // Without a dialog of its own nothing is printed.
    virtual bool ChoosePrinter(QPrinter & /*printer*/) { return false; }
};

// The installed implementation (null until the shell or a test installs
// one); returns the one installed before.
ShellDialogs *SetCurrentShellDialogs(ShellDialogs *dialogs);
ShellDialogs *CurrentShellDialogs();

// The shell's primitives the device password entries below are built on;
// without an implementation nothing is confirmed.
bool AskPassword(std::int64_t &password, NoPassword noPassword);
bool AskPasswordChange(std::int64_t &oldPassword, std::int64_t &newPassword);

// What came of a password dialog: cancelled, an entry that is no 32-bit
// password (a larger number would set another password on the device; the
// caller reports it), or the password given.
enum class PasswordEntry { Cancelled, NotAPassword, Given };
// A device password for one command, as the layers take it; none unless
// given. The caller hands the password to its one command and lets it go;
// it is never written anywhere.
PasswordEntry AskDevicePasswordEntry(DevicePassword &password, NoPassword noPassword = NoPassword::Allowed);
// The same, false for anything but a password given.
bool AskDevicePassword(DevicePassword &password);
// The old and the new password of a change, both required ("no password"
// is none of them); left as they were unless given.
PasswordEntry AskDevicePasswordChangeEntry(std::uint32_t &oldPassword, std::uint32_t &newPassword);
// The same, false for anything but both passwords given.
bool AskDevicePasswordChange(std::uint32_t &oldPassword, std::uint32_t &newPassword);
std::optional<std::string> AskOpenFileName(const std::string &caption, const std::string &filter);
std::optional<std::string> AskSaveFileName(const std::string &caption, const std::string &filter,
                                           const std::string &defaultSuffix);
bool AskPrinter(QPrinter &printer);

// Why a file name a dialog gave cannot be written to as it stands; nullopt
// when it can. The dialogs show bytes that are not UTF-8 as U+FFFD, and such
// a name encodes to other bytes: a save would create a second file beside
// the one the user picked.
std::optional<std::string> ChosenNameRefusal(const QString &name);
