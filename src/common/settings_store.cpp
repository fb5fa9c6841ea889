#include "common/settings_store.h"

#include "common/append_log.h"
#include "common/settings_keys.h"
#include "common/ui_services.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

namespace {

// Settings files whose lost changes the user has heard of in this run: once
// is enough, or every later change would bring the same message again.
bool FirstTellingOfUnsavedChanges(const std::string &path)
{
    static std::mutex mutex;
    static std::set<std::string> told;
    std::lock_guard lock(mutex);
    return told.insert(path).second;
}

// The log keeps it for whoever wonders later why a setting did not last.
void TellUnsavedChanges(const std::string &path, const std::string &why, const std::string &consequence)
{
    AppendLog("Файл настроек " + path + " не может быть изменён (" + why + "), изменения настроек не сохраняются");
    ShowMessageBox("Файл настроек " + path + " не может быть изменён (" + why + ").\n" + consequence,
                   kCaptionWarning, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
}

// A write of the program's settings that could not be saved: the first of
// the run says so and why. One the file's unreadability explains is told as
// that, where it was not told yet.
void OnSettingsWriteFailure(const std::string &path, const std::string &why)
{
    if (ReportUnreadableSettings() || GetMainRegistry()->ReadFailure())
        return;
    if (!FirstTellingOfUnsavedChanges(path))
        return;
    TellUnsavedChanges(path, why,
                       "Изменение настроек не сохранено; пока причина не устранена, изменения настроек не сохраняются.");
}

} // namespace

platform::SettingsFile *GetMainRegistry()
{
    // Follows KESTRUNE_SETTINGS at each operation, so the store exists before any
    // window does and tests can point it at a file of their own.
    static platform::SettingsFile *const registry = [] {
        static platform::SettingsFile store;
        store.SetWriteFailureHandler(OnSettingsWriteFailure);
        return &store;
    }();
    return registry;
}

bool ReportUnreadableSettings()
{
    platform::SettingsFile *store = GetMainRegistry();
    const auto failure = store->TakeNewReadFailure();
    if (!failure)
        return false;
    // The program leaves this file alone: no write failure need be told on top.
    FirstTellingOfUnsavedChanges(store->Path());
    // The log keeps it for whoever looks into a start with default settings later.
    AppendLog("Файл настроек " + store->Path() + " не прочитан (" + *failure + "), действуют настройки по умолчанию");
    ShowMessageBox("Не удаётся прочитать файл настроек " + store->Path() + " (" + *failure +
                       ").\nПрограмма работает с настройками по умолчанию и не изменит этот файл.",
                   kCaptionWarning, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
    return true;
}

bool ReportUnwritableSettings()
{
    platform::SettingsFile *store = GetMainRegistry();
    if (store->ReadFailure())
        return false;
    const std::string path = store->Path();
    const auto refusal = store->WriteRefusal();
    if (!refusal || !FirstTellingOfUnsavedChanges(path))
        return false;
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    TellUnsavedChanges(path, *refusal,
                       exists ? "Программа работает с настройками из него, но изменения настроек не будут сохранены."
                              : "Программа работает с настройками по умолчанию, и изменения настроек не будут сохранены.");
    return true;
}

std::int32_t GetMaxFindComAddress()
{
    return Settings::MaxFindComAddress.Read();
}

std::int32_t GetMinFindComAddress()
{
    return Settings::MinFindComAddress.Read();
}

void GetMaxFindTcpIpAddress(std::string &text)
{
    text = Settings::MaxFindTcpIpAddress.Read();
}

void GetMinFindTcpIpAddress(std::string &text)
{
    text = Settings::MinFindTcpIpAddress.Read();
}

std::int32_t GetTcpIpBreakFindOnFirstDevice()
{
    return Settings::TcpIpBreakFindOnFirstDevice.Read();
}

bool IsTcpIpBreakFindOnFirstDevice()
{
    return Settings::TcpIpBreakFindOnFirstDevice.Read() != 0;
}

bool IsFindDeviceByLoopAddress()
{
    return Settings::FindDeviceByLoopAddress.Read() != 0;
}

bool IsBreakFindOnFirstDevice()
{
    return Settings::BreakFindOnFirstDevice.Read() != 0;
}

bool GetPipeServerState()
{
    return Settings::PipeServerState.Read() != 0;
}

void SetPipeServerState(bool on)
{
    Settings::PipeServerState.Write(on ? 1 : 0);
}

std::int32_t GetComReadTimeout()
{
    return Settings::ComReadTimeout.Read();
}

std::int32_t GetCycleOperationTimeout()
{
    return Settings::CycleOperationTimeout.Read();
}

void GetGlobalComStateKey(std::int32_t portNumber, std::string &text)
{
    text = std::string(Settings::GlobalComStatePrefix) + std::to_string(portNumber);
}
