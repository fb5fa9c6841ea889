/*
 * Keeps one process-wide set of device window commands, replaced whole by SetDeviceWindowCommands,
 * and lets ports be deleted only after live connection workers end.
 */
#include "shell/device_window_commands.h"

#include "common/class_thread.h"
#include "common/waits.h"

#include <chrono>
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

bool ReleasePortsForDeletion(unsigned waitMs)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // Pumps events between checks so workers can finish; with waitMs zero the loop is skipped and
    // only the check below decides.
    while (zvkTClassThread::ConnectionRunsAlive() > 0 && std::chrono::steady_clock::now() < limit)
        WaitPumpingMessages(20, 10);
    if (zvkTClassThread::ConnectionRunsAlive() > 0)
        return false;
    // ForgetPorts runs only once no worker is alive, and only when installed.
    if (Commands().ForgetPorts)
        Commands().ForgetPorts();
    return true;
}
