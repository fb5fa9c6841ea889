/*
 * Points the program's settings and state paths into a fresh QTemporaryDir for the object's
 * lifetime by rewriting environment variables, and reads or replaces the settings file kept there.
 * The constructor snapshots four variables before changing any of them. The destructor puts each
 * one back, unsetting those that had been absent.
 */
#include "support/temp_settings.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

std::optional<std::string> GetVariable(const char *name)
{
    const char *value = std::getenv(name);
    // nullopt marks an unset variable apart from an empty one, so the destructor can unset it.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

TempSettings::TempSettings()
    : saved_{{"KESTRUNE_SETTINGS", GetVariable("KESTRUNE_SETTINGS")},
             {"XDG_STATE_HOME", GetVariable("XDG_STATE_HOME")},
             {"XDG_CONFIG_HOME", GetVariable("XDG_CONFIG_HOME")},
             {"HOME", GetVariable("HOME")}}
{
    // The failure is recorded, but the variables are still set.
    if (!dir_.isValid())
        ADD_FAILURE() << "cannot create a temporary directory";
    // HOME is saved and restored but never changed here.
    setenv("KESTRUNE_SETTINGS", SettingsPath().c_str(), 1);
    setenv("XDG_STATE_HOME", (Directory() + "/state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Directory() + "/config").c_str(), 1);
}

TempSettings::~TempSettings()
{
    for (const SavedVariable &v : saved_) {
        if (v.value)
            setenv(v.name, v.value->c_str(), 1);
        else
            unsetenv(v.name);
    }
}

std::string TempSettings::Directory() const
{
    return dir_.path().toStdString();
}

std::string TempSettings::SettingsPath() const
{
    return Directory() + "/Kestrune.ini";
}

std::string TempSettings::StateDirectory() const
{
    return Directory() + "/state/Kestrune";
}

std::string TempSettings::ReadSettingsFile() const
{
    std::ifstream in(SettingsPath(), std::ios::binary);
    // A missing file leaves the stream failed, so the range is empty and the result is "".
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void TempSettings::WriteSettingsFile(std::string_view content) const
{
    std::ofstream out(SettingsPath(), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}
