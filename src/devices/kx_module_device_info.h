#pragma once

// The device-information rows that the KX4123 and KX4136 modules show: model
// name, serial number, firmware and hardware versions, device code and the
// two checksums, from what the identification read left in the layer.

#include <string>

class zvkTApplicationLayer;

inline constexpr int KX_MODULE_DEVICE_INFO_ROWS = 7;

// False, text empty, for a row outside 0 to 6.
bool KXModuleDeviceInfoCaption(int row, std::string &caption);
bool KXModuleDeviceInfoValue(const zvkTApplicationLayer &layer, int row, std::string &value);
