/*
 * Builds the paths of the settings, state and data files from the environment, in the XDG
 * base-directory layout with fallbacks under the home directory. HomeDirectory tries HOME first,
 * then the password database, then /tmp. XdgDirectory builds on HomeDirectory, and only the state
 * directory is created, through MakeDirectories.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

std::string Environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeDirectory()
{
    std::string home = Environment("HOME");
    if (!home.empty())
        return home;
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    // getpwuid_r fills entry using buffer. A missing entry or an empty home field falls through to
    // /tmp.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

// An XDG base directory: the variable when it holds an absolute path (relative
// ones are to be ignored), else the fallback under the home directory.
std::string XdgDirectory(const char *variable, const char *fallbackUnderHome)
{
    std::string dir = Environment(variable);
    if (dir.empty() || dir.front() != '/')
        dir = HomeDirectory() + "/" + fallbackUnderHome;
    // Trailing slashes are trimmed so that appended names join with a single slash. For example,
    // "/x//" becomes "/x", while a lone "/" is kept.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

} // namespace

bool MakeDirectories(const std::string &path)
{
    if (path.empty())
        return false;
    struct stat info{};
    // An existing path counts as success only when it is a directory; a file of that name makes
    // the call fail.
    if (stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    // Parents are made first, from the top down, and slash > 0 stops the recursion at the root.
    // For example, "/a/b" with /a missing makes "/a" and then "/a/b". EEXIST is accepted because
    // another caller may create the directory in between, and the re-stat then checks its type.
    const auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash)))
        return false;
    // 0700: the state and settings directories belong to the user alone.
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return false;
}

std::string SettingsFilePath()
{
    const std::string named = Environment("KESTRUNE_SETTINGS");
    if (!named.empty())
        return named;
    return XdgDirectory("XDG_CONFIG_HOME", ".config") + "/Kestrune/Kestrune.ini";
}

std::string StateDirectory()
{
    const std::string dir = XdgDirectory("XDG_STATE_HOME", ".local/state") + "/Kestrune";
    return MakeDirectories(dir) ? dir : std::string();
}

std::string StateFilePath(std::string_view fileName)
{
    std::string dir = StateDirectory();
    if (dir.empty())
        return std::string(fileName);
    return dir + "/" + std::string(fileName);
}

std::string DataFilePath(std::string_view fileName)
{
    return XdgDirectory("XDG_DATA_HOME", ".local/share") + "/Kestrune/" + std::string(fileName);
}

} // namespace platform
