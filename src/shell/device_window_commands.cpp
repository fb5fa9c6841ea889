#include "shell/device_window_commands.h"

#include <utility>

namespace {

DeviceWindowCommands &Commands()
{
    static DeviceWindowCommands commands;
    return commands;
}

} // namespace

void SetDeviceWindowCommands(DeviceWindowCommands commands)
{
    Commands() = std::move(commands);
}

const DeviceWindowCommands &CurrentDeviceWindowCommands()
{
    return Commands();
}
