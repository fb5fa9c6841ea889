#pragma once

// The registers of the KX4123 analog-input module and the KX4136
// temperature-sensor module that act on one another, and the access modes
// their protected writes need:
//
//   KX4123  4352 ADC mode (read back at 512), 4353-4356 calibration commands
//           (access mode 6 and the settings password), 4357 filter (read back
//           in the low byte of 516), 4358-4617 the thermocouple table block
//   KX4136  512-552 sensor table, coil 0 the TU output (set through the TU
//           block at 0x7FE0 in access mode 4), 4096-4098 limits, 4099 the
//           reference temperature written at 4353 (mode 6 and password),
//           4352 sensor search (mode 7; a search anew needs the password)
//
// Not thread-safe: the device calls it under its own lock.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace devsim {

class SimulatedDevice;

// One sensor of a KX4136's table.
struct KX4136Sensor
{
    std::uint16_t Temperature = 0;      // 1/16 degree, signed
    std::uint8_t Address[7] = {};       // byte 0 first
    bool AddressChecked = true;
};

class ModuleRegisters
{
public:
    explicit ModuleRegisters(std::uint16_t deviceCode) : deviceCode_(deviceCode) {}

    // The exception code that refuses the write, or none. mode is the
    // access mode in force, authorised whether the settings password was
    // given in it.
    std::optional<std::uint8_t> CheckWrite(std::uint16_t start, const std::vector<std::uint16_t> &values,
                                           std::optional<std::uint16_t> mode, bool authorised) const;
    // What a stored write changes elsewhere: the registers that read it
    // back and the TU coil.
    void AfterWrite(std::uint16_t start, std::size_t count, std::vector<std::uint16_t> &registers,
                    std::vector<bool> &coils) const;

    // A fault: every read-back register shows the written value with its
    // lowest bit flipped.
    void SetWrongReadBack(bool on) { wrongReadBack_ = on; }

private:
    std::uint16_t deviceCode_;
    bool wrongReadBack_ = false;
};

// A KX4136's sensor table: the records, and the count the module reports
// (the number of records unless told otherwise, e.g. 9 to show a module
// that counts past its table).
void SetKX4136Sensors(SimulatedDevice &device, std::span<const KX4136Sensor> sensors,
                      std::optional<std::uint16_t> reportedCount = std::nullopt);

// Plausible contents of the module's own registers for a model that has
// them: a KX4123 measuring 25.0 degrees in thermocouple mode with filter 13,
// a KX4136 with two sensors (25.0 and -7.0 degrees) and limits 85.5 and
// -10.0625 on sensor 0. Other models are left as they are.
void PresetModuleRegisters(SimulatedDevice &device, std::uint16_t deviceCode);

} // namespace devsim
