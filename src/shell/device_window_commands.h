#pragma once

// The device window's commands whose work lives outside the shell: the
// broadcast data fixation, the broadcast time synchronisation and address
// setting dialogs, and the server that shares this computer's ports. The
// window makes its checks of the selection itself and hands the port over;
// a command whose work is not installed is disabled.

#include <functional>

class PortSharingServer;
class zvkTConnection;

struct DeviceWindowCommands
{
    // Sends the data-fixation command on the port at every speed and
    // protocol kind (the main window is disabled meanwhile).
    std::function<void(zvkTConnection *port)> CircularFixData;
    // Opens the broadcast time synchronisation dialog on the port (none
    // when no port is selected).
    std::function<void(zvkTConnection *port)> SyncTime;
    // Opens the broadcast address setting dialog on the port (none when no
    // port is selected).
    std::function<void(zvkTConnection *port)> SetCircularAddress;
    // Started when network ports are allowed, stopped when they are not.
    PortSharingServer *PipeServer = nullptr;
    // Ports are about to be deleted: whatever kept one for later (an open
    // broadcast dialog) lets it go.
    std::function<void()> ForgetPorts;
};

// Installs the commands for the device windows opened from then on.
void SetDeviceWindowCommands(DeviceWindowCommands commands);
const DeviceWindowCommands &CurrentDeviceWindowCommands();

// Ports and devices are about to be deleted (a COM rescan, the network
// ports cleared or switched off). Waits up to waitMs, handling events, for
// every worker that uses a device or connection to end (a reader abandoned
// after its stop timeout still uses them), then has ForgetPorts run. While
// such a worker is still alive false is returned (the caller tells the
// user, kPortsInUseText): nothing may be deleted then.
bool ReleasePortsForDeletion(unsigned waitMs);
inline constexpr const char *kPortsInUseText =
    "Обмен с устройствами ещё не завершён, порты заняты. Повторите позже.";
