#include "devsim/com_registration.h"

#include "platform/settings_file.h"

namespace devsim {

void RegisterComPort(const std::string &settingsFile, int portNumber, const std::string &devicePath)
{
    platform::SettingsFile(settingsFile).WriteString("ComDevices", std::to_string(portNumber), devicePath);
}

} // namespace devsim
