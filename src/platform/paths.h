#pragma once

#include <string>
#include <string_view>

namespace platform {

// The settings file: the file that env KESTRUNE_SETTINGS names, else
// $XDG_CONFIG_HOME/Kestrune/Kestrune.ini ($HOME/.config when XDG_CONFIG_HOME is unset).
// Read from the environment at each call; the directory is not created here.
std::string SettingsFilePath();
// The program's state directory, $XDG_STATE_HOME/Kestrune ($HOME/.local/state when
// XDG_STATE_HOME is unset), created (mode 0700) when missing; empty when it cannot be.
std::string StateDirectory();
// fileName inside StateDirectory() (e.g. the log "testpipe.log"); the bare name
// (current directory) when the state directory cannot be made.
std::string StateFilePath(std::string_view fileName);
// fileName inside the program's data directory, $XDG_DATA_HOME/Kestrune
// ($HOME/.local/share when XDG_DATA_HOME is unset or relative), taken byte for
// byte from the environment; the directory is not created here.
std::string DataFilePath(std::string_view fileName);
// Creates a directory and its parents; true when it exists afterwards.
[[nodiscard]] bool MakeDirectories(const std::string &path);

} // namespace platform
