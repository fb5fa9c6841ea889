#pragma once

// Port numbers stay the identity of a serial port everywhere (on screen, in
// the settings, in the pipe commands). The settings section "ComDevices"
// says which device stands behind each number (key n, value a device path),
// so a number keeps its device when adapters are replugged; a person pins a
// port by editing that section.

#include <string>
#include <string_view>

inline constexpr std::string_view kComDevicesSection = "ComDevices";

// The device path behind COM n; empty when n is not mapped (the port counts
// as absent). When the section does not exist yet, it is first filled once
// from the serial devices present and written.
std::string ComDevicePath(int portNumber);
// Writes the section from the serial devices present, numbered from 1 in
// the order ListSerialDevices gives, up to the 20 ports that are scanned.
void FillComDevices();
