#include "shell/shell_dialogs.h"

#include <atomic>

namespace {

std::atomic<ShellDialogs *> g_dialogs{nullptr};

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
