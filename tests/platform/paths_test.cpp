/*
 * Tests where the settings and state files are placed. The settings path follows KESTRUNE_SETTINGS
 * first, then an absolute XDG_CONFIG_HOME, then HOME/.config. The state directory is created on
 * first request with no access for group or others.
 */
#include "platform/paths.h"

#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace {

bool IsDirectory(const std::string &path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

TEST_F(TempSettingsTest, SettingsPathFollowsTheEnvironment)
{
    EXPECT_EQ(platform::SettingsFilePath(), settings.SettingsPath());
    unsetenv("KESTRUNE_SETTINGS");
    // With the variable removed, the path falls back to the fixture's config directory.
    EXPECT_EQ(platform::SettingsFilePath(), settings.Directory() + "/config/Kestrune/Kestrune.ini");
    // A relative XDG directory is not to be used; the home directory's default is.
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(platform::SettingsFilePath(), "/home/someone/.config/Kestrune/Kestrune.ini");
}

TEST_F(TempSettingsTest, StateDirectoryIsCreatedPrivate)
{
    // The directory does not exist until StateDirectory is first asked for it.
    EXPECT_FALSE(IsDirectory(settings.StateDirectory()));
    EXPECT_EQ(platform::StateDirectory(), settings.StateDirectory());
    ASSERT_TRUE(IsDirectory(settings.StateDirectory()));
    struct stat info{};
    stat(settings.StateDirectory().c_str(), &info);
    // None of the group or other permission bits may be set.
    EXPECT_EQ(info.st_mode & 0077, 0u);
    EXPECT_EQ(platform::StateFilePath("testpipe.log"), settings.StateDirectory() + "/testpipe.log");
}
