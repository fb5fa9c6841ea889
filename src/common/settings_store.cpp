#include "common/settings_store.h"

#include "common/append_log.h"
#include "common/settings_keys.h"
#include "common/ui_services.h"

platform::SettingsFile *GetMainRegistry()
{
    // Follows KESTRUNE_SETTINGS at each operation, so the store exists before any
    // window does and tests can point it at a file of their own.
    static platform::SettingsFile registry;
    return &registry;
}

bool ReportUnreadableSettings()
{
    platform::SettingsFile *store = GetMainRegistry();
    const auto failure = store->TakeNewReadFailure();
    if (!failure)
        return false;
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
    const auto refusal = store->WriteRefusal();
    if (!refusal)
        return false;
    AppendLog("Файл настроек " + store->Path() + " не может быть изменён (" + *refusal +
              "), изменения настроек не сохраняются");
    ShowMessageBox("Файл настроек " + store->Path() + " не может быть изменён (" + *refusal +
                       ").\nПрограмма работает с настройками из него, но изменения настроек не будут сохранены.",
                   kCaptionWarning, MessageBoxButtons::Ok, MessageBoxIcon::Warning);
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
