#pragma once

struct ApplicationParts;

// Adds what the live-data frames bring to the program's start-up: the two
// data directors of the data window (global objects, built before the main
// window and freed after it), the data window as the main window's child of
// tag 2, and the common RV7702 frame as the device window's frame of every
// device code without a frame of its own.
void AddLiveDataFrames(ApplicationParts &parts);

// The common RV7702 frame joins the device windows opened from now on.
void RegisterCommon7702DeviceFrame();
void UnregisterCommon7702DeviceFrame();
