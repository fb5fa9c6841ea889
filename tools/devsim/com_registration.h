#pragma once

// Registers a simulated line as COM n in a settings file, so that the
// program opens it as that port.

#include <string>

namespace devsim {

// Writes key n = path into the section that maps port numbers to devices.
void RegisterComPort(const std::string &settingsFile, int portNumber, const std::string &devicePath);

} // namespace devsim
