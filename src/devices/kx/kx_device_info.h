#pragma once

// The device-information rows of the KX41xx modules: name, serial number, the
// model's count of inputs or outputs, versions, device code and checksums.
// The KX4107 and KX4109 count TS inputs in row 2, the KX4105 TU outputs.

#include "devices/core/application_layer.h"

#include <cstdint>
#include <string>

inline constexpr int kKxDeviceInfoRowCount = 8;
inline constexpr const char *kKxInputCountCaption = "Количество TC"; // Latin T and C
inline constexpr const char *kKxOutputCountCaption = "Количество ТУ";

// False, text unchanged, for a row outside 0 to 7.
bool KxDeviceInfoCaption(int row, const char *countCaption, std::string &text);
bool KxDeviceInfoValue(const zvkTApplicationLayer &layer, int row, std::int32_t count, std::string &text);

// The KX4123 and KX4136 show the same rows without the count row.
inline constexpr int kKxModuleDeviceInfoRowCount = kKxDeviceInfoRowCount - 1;
bool KxModuleDeviceInfoCaption(int row, std::string &text);
bool KxModuleDeviceInfoValue(const zvkTApplicationLayer &layer, int row, std::string &text);
