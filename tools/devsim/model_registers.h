#pragma once

// What the device models do with some of their writes beyond storing the
// values, and the protected writes they refuse:
//
//   meters, KX4107, KX4109  the clock written at 0x8020 shown among the
//           current values
//   meters, KX4109  the TU block's mask (0x7FE0, then the key 0x0039) sets
//           the TU outputs (coils 0 on)
//   KX4105  a TU command (0x7FE0, then the key 0x0039) applied to its outputs
//   KX4107, KX4109  the TS counters cleared
//   KX4123  4352 ADC mode (read back at 512), 4353-4356 calibration commands
//           (access mode 6 and the settings password), 4357 filter (read back
//           in the low byte of 516), 4358-4617 the thermocouple table block
//   KX4136  512-552 sensor table, coil 0 the TU output (set through the TU
//           block at 0x7FE0 in access mode 4), 4096-4098 limits, 4099 the
//           reference temperature written at 4353 (mode 6 and password),
//           4352 sensor search (mode 7; a search anew needs the password)
//
// Also registers that keep a value whatever is written to them, for a device
// whose read-back differs from the write. Not thread-safe: the device calls
// it under its own lock.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace devsim {

class SimulatedDevice;

inline constexpr std::uint16_t kTUControlRegister = 0x7FE0;   // command, then the key 0x0039
inline constexpr std::uint16_t kTUCommandKey = 0x0039;
inline constexpr std::uint16_t kKX4105OutputsRegister = 0x0200; // output bits in the low byte
inline constexpr std::uint16_t kKXCountersRegister = 0x0200;    // KX4107/KX4109 counters, 2 registers each

// One sensor of a KX4136's table.
struct KX4136Sensor
{
    std::uint16_t Temperature = 0;      // 1/16 degree, signed
    std::uint8_t Address[7] = {};       // byte 0 first
    bool AddressChecked = true;
};

class ModelRegisters
{
public:
    explicit ModelRegisters(std::uint16_t deviceCode = 0) : deviceCode_(deviceCode) {}

    // The register reads value from now on, whatever is written to it.
    void Pin(std::uint16_t address, std::uint16_t value) { pinned_[address] = value; }
    void Unpin() { pinned_.clear(); }
    // A fault of the KX4123 and KX4136: every read-back register shows the
    // written value with its lowest bit flipped.
    void SetWrongReadBack(bool on) { wrongReadBack_ = on; }

    // The exception code that refuses the write, or none. mode is the
    // access mode in force, authorised whether the settings password was
    // given in it.
    std::optional<std::uint8_t> CheckWrite(std::uint16_t start, const std::vector<std::uint16_t> &values,
                                           std::optional<std::uint16_t> mode, bool authorised) const;
    // After values were stored from start on: what the write changes
    // elsewhere (outputs, counters, read-back registers, the TU coil).
    void AfterWrite(std::uint16_t start, std::size_t count, std::vector<std::uint16_t> &registers,
                    std::vector<bool> &coils) const;

private:
    void ApplyTUCommand(std::vector<std::uint16_t> &registers, std::vector<bool> &coils) const;
    void ModuleReadBack(std::uint16_t start, std::size_t count, std::vector<std::uint16_t> &registers,
                        std::vector<bool> &coils) const;

    std::uint16_t deviceCode_;
    bool wrongReadBack_ = false;
    std::map<std::uint16_t, std::uint16_t> pinned_;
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
