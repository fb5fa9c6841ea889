/*
 * Registers the device window with the program's start-up parts. A global entry gets two
 * callbacks. The first puts the parts' port-sharing server into the device window's command set
 * and adds the circular fix-data command if none is set. The second takes the server out again.
 * The main window's configuration step is also chained so that it can create device-window
 * children.
 */
#include "shell/device_window_parts.h"

#include <utility>

#include "shell/application.h"
#include "shell/broadcast_fix_data.h"
#include "shell/device_tree_filler.h"
#include "shell/device_window.h"
#include "shell/device_window_commands.h"
#include "shell/main_window.h"

void AddDeviceWindowParts(ApplicationParts &parts)
{
    parts.Globals.push_back({"DeviceWindowCommands",
                             [server = parts.PipeServer] {
                                 DeviceWindowCommands commands = CurrentDeviceWindowCommands();
                                 commands.PipeServer = server;
                                 // A command installed before (a test's) is kept.
                                 if (!commands.CircularFixData)
                                     commands.CircularFixData = [](zvkTConnection *port) { RunCircularFixData(port); };
                                 SetDeviceWindowCommands(std::move(commands));
                                 CurrentDevice = -1;
                             },
                             [] {
                                 // The current set is copied and only its server is cleared, so
                                 // every other command installed in it stays.
                                 DeviceWindowCommands commands = CurrentDeviceWindowCommands();
                                 commands.PipeServer = nullptr;
                                 SetDeviceWindowCommands(std::move(commands));
                             }});
    // The earlier step is moved into the new lambda and run first; assigning without this would
    // drop whatever that step configured.
    auto previous = std::move(parts.ConfigureMainWindow);
    parts.ConfigureMainWindow = [previous = std::move(previous)](TMDIFrame &window) {
        if (previous)
            previous(window);
        window.SetChildFactory(MdiChildTag::DeviceWindow, [] { return new TDeviceForm(); });
    };
}
