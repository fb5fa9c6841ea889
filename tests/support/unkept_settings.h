#pragma once

// What keeps a user's start from keeping its settings, as a user's machine
// has it: a settings file of the user's in a folder of the user's, and one
// thing in the way. The tests then act as the unprivileged user.

#include "support/full_file_system.h"
#include "support/unprivileged_user.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>

enum class SettingsObstacle {
    RootsLockFile,  // the lock file beside the settings, left by a start with sudo
    RootsFolder,    // the settings' folder, made by a start with sudo
    FullFileSystem, // no block left where the settings are kept
};

// While it lives: <root>/settings/Kestrune.ini holds text and is the
// unprivileged user's, and so are root and the settings' folder, except
// what the obstacle gives to root. Reason is why a write fails, as the
// user is told it.
class UnkeptSettings
{
public:
    UnkeptSettings(const std::string &root, SettingsObstacle what, const std::string &text)
        : Folder(root + "/settings"), Path(Folder + "/Kestrune.ini")
    {
        EXPECT_EQ(::mkdir(Folder.c_str(), 0755), 0) << Folder;
        if (what == SettingsObstacle::FullFileSystem) {
            if (::geteuid() != 0) {
                Unavailable = "a file system of the test's own needs root";
                return;
            }
            disk_.emplace(Folder, 64 * 1024, kUnprivilegedUid, kUnprivilegedGid);
            if (!disk_->Mounted()) {
                Unavailable = disk_->Failure();
                return;
            }
        }
        std::ofstream(Path, std::ios::binary) << text;
        users_.emplace(root, Folder);
        EXPECT_EQ(::chown(Path.c_str(), kUnprivilegedUid, kUnprivilegedGid), 0);
        switch (what) {
        case SettingsObstacle::RootsLockFile:
            std::ofstream(Path + ".lock");
            EXPECT_EQ(::chmod((Path + ".lock").c_str(), 0600), 0);
            Reason = "нет прав на запись в файл блокировки " + Path + ".lock";
            break;
        case SettingsObstacle::RootsFolder:
            EXPECT_EQ(::chown(Folder.c_str(), 0, 0), 0);
            Reason = "нет прав на запись в папку " + Folder;
            break;
        case SettingsObstacle::FullFileSystem:
            EXPECT_TRUE(disk_->Fill(Folder + "/filler"));
            Reason = "на устройстве не осталось места";
            break;
        }
    }
    UnkeptSettings(const UnkeptSettings &) = delete;
    UnkeptSettings &operator=(const UnkeptSettings &) = delete;

    const std::string Folder;
    const std::string Path;
    std::string Reason;
    // Why the case cannot be made here; empty when it is made.
    std::string Unavailable;

private:
    std::optional<FullFileSystem> disk_;
    std::optional<UnprivilegedFolder> users_;
};

inline const char *ObstacleName(SettingsObstacle what)
{
    switch (what) {
    case SettingsObstacle::RootsLockFile: return "root's lock file";
    case SettingsObstacle::RootsFolder: return "root's folder";
    case SettingsObstacle::FullFileSystem: return "full file system";
    }
    return "";
}

inline constexpr SettingsObstacle kSettingsObstacles[] = {
    SettingsObstacle::RootsLockFile,
    SettingsObstacle::RootsFolder,
    SettingsObstacle::FullFileSystem,
};
