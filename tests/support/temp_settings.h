#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>
#include <string>
#include <string_view>

// Points the program's settings and state files at a fresh temporary directory for
// its lifetime: KESTRUNE_SETTINGS names <dir>/Kestrune.ini, XDG_STATE_HOME and
// XDG_CONFIG_HOME lie under <dir>. The previous environment is restored afterwards.
// Set it up before starting threads that read settings.
class TempSettings
{
public:
    TempSettings();
    ~TempSettings();
    TempSettings(const TempSettings &) = delete;
    TempSettings &operator=(const TempSettings &) = delete;

    // The temporary directory.
    std::string Directory() const;
    // The settings file (may not exist yet).
    std::string SettingsPath() const;
    // Where the program's state files (the log) go: <dir>/state/Kestrune.
    std::string StateDirectory() const;
    // The settings file's bytes; empty when it does not exist.
    std::string ReadSettingsFile() const;
    // Replaces the settings file with the given bytes.
    void WriteSettingsFile(std::string_view content) const;

private:
    struct SavedVariable
    {
        const char *name;
        std::optional<std::string> value;
    };
    QTemporaryDir dir_;
    SavedVariable saved_[4];
};

// A test fixture with its own settings file.
class TempSettingsTest : public ::testing::Test
{
protected:
    TempSettings settings;
};
