/*
 * Binds each typed setting and each per-port COM key to the store's empty section. Reads fall back
 * to the setting's default, and writes are saved at once.
 */
#include "common/settings_keys.h"

#include "common/settings_store.h"

std::int32_t IntegerSetting::Read() const
{
    return GetMainRegistry()->ReadInteger("", Key, Default);
}

void IntegerSetting::Write(std::int32_t value) const
{
    GetMainRegistry()->WriteInteger("", Key, value);
}

bool BooleanSetting::Read() const
{
    return GetMainRegistry()->ReadBool("", Key, Default);
}

void BooleanSetting::Write(bool value) const
{
    GetMainRegistry()->WriteBool("", Key, value);
}

std::string TextSetting::Read() const
{
    return GetMainRegistry()->ReadString("", Key, Default);
}

void TextSetting::Write(std::string_view value) const
{
    GetMainRegistry()->WriteString("", Key, value);
}

namespace {

std::string NumberedKey(std::string_view prefix, int portNumber)
{
    // The decimal suffix has no padding: prefix EnabledCOM with port 3 gives EnabledCOM3.
    return std::string(prefix) + std::to_string(portNumber);
}

} // namespace

bool IsComPortEnabled(int portNumber)
{
    // A port with no stored key counts as enabled, through EnabledComDefault.
    return GetMainRegistry()->ReadBool("", NumberedKey(Settings::EnabledComPrefix, portNumber), Settings::EnabledComDefault);
}

void SetComPortEnabled(int portNumber, bool enabled)
{
    GetMainRegistry()->WriteBool("", NumberedKey(Settings::EnabledComPrefix, portNumber), enabled);
}

std::int32_t GetGlobalComState(int portNumber)
{
    std::string key;
    // The key comes from the settings store's builder, not from NumberedKey, but has the same
    // form: port 7 gives GlobalComState7.
    GetGlobalComStateKey(portNumber, key);
    return GetMainRegistry()->ReadInteger("", key, Settings::GlobalComStateDefault);
}

void SetGlobalComState(int portNumber, std::int32_t state)
{
    std::string key;
    GetGlobalComStateKey(portNumber, key);
    GetMainRegistry()->WriteInteger("", key, state);
}
