#pragma once

// What a device says about itself when it is identified.

#include <array>
#include <cstdint>
#include <string>

// The texts of a Modbus Read Device Identification reply, objects 0 to 6:
// vendor name, product code (the device code in decimal), major/minor
// revision (the firmware version), vendor URL, product name, model name and
// user application name.
struct TModbusDeviceSpecification
{
    static constexpr int kObjectCount = 7;
    std::array<std::string, kObjectCount> Objects;
};

// Device code and firmware version as identification establishes them.
struct IdentitySpec
{
    std::uint64_t DeviceCode = 0;
    std::uint32_t Version = 0;
};
