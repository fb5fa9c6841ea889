#pragma once

// What the device window adds to the program's start-up: the main window
// opens it as the child window of tag 1 (when it is first shown, and from
// the menu "Устройства"), and the network-port option starts and stops the
// parts' port-sharing server.

struct ApplicationParts;

// Call after parts.PipeServer is set; keeps what parts.ConfigureMainWindow
// did before.
void AddDeviceWindowParts(ApplicationParts &parts);
