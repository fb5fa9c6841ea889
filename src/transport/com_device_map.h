#pragma once

// Port numbers stay the identity of a serial port everywhere (on screen, in
// the settings, in the pipe commands). The settings section "ComDevices"
// says which device stands behind each number (key n, value a device path),
// so a number keeps its device when adapters are replugged; a person pins a
// port by editing that section.

#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kComDevicesSection = "ComDevices";

// The device path behind COM n; empty when n is not mapped (the port counts
// as absent). Only reads the section: UpdateComDevices adds new devices.
std::string ComDevicePath(int portNumber);

// Gives every serial device present that the section does not list yet the
// lowest free port number of 1 to the 20 ports that are scanned, in the order
// the device scan gives. Numbers already there stay as they are, whether or
// not their device is present; a device counts as listed when a value names
// it or a path that resolves to the same device file. Nothing is written when
// there is nothing to add, so no empty section is ever left behind.
void UpdateComDevices();

// The scan of the serial devices present that UpdateComDevices uses;
// platform::ListSerialDevices unless a test installs its own. Null restores
// the real scan. Answers the lister it replaces.
using SerialDeviceLister = std::vector<std::string> (*)();
SerialDeviceLister SetSerialDeviceLister(SerialDeviceLister lister);
