#pragma once

struct ApplicationParts;

// The whole program's start-up: the shell's parts, the device window and
// the live-data frames, composed as the program runs them.
ApplicationParts ProgramParts();

// Adds what the live-data frames bring to the program's start-up: the two
// data directors of the data window (global objects, built before the main
// window and freed after it), the data window as the main window's child of
// tag 2, the profile chart window as its child of tag 4, the common RV7702
// frame as the device window's frame of every device code without a frame
// of its own, and the frames of the KX4105, KX4107, KX4109, KX4123 and
// KX4136 modules for their codes.
void AddLiveDataFrames(ApplicationParts &parts);

// The common RV7702 frame joins the device windows opened from now on.
void RegisterCommon7702DeviceFrame();
void UnregisterCommon7702DeviceFrame();

// The KX4105, KX4107, KX4109, KX4123 and KX4136 frames join the device
// windows opened from now on, each for its device code.
void RegisterModelFrames();
void UnregisterModelFrames();

// The pages of the "Ethernet TCP/IP" and "Сетевые порты" roots join the
// device windows opened from now on.
void RegisterNetworkFrames();
void UnregisterNetworkFrames();
