#pragma once

// What the telemechanics modules do with some of their writes, beyond storing
// the values: the KX4105 applies a TU command to its outputs, the KX4107 and
// KX4109 clear their TS counters. Also registers that keep a value whatever
// is written to them, for a device whose read-back differs from the write.
// Not thread-safe: the device calls it under its own lock.

#include <cstdint>
#include <map>
#include <vector>

namespace devsim {

inline constexpr std::uint16_t kTUControlRegister = 0x7FE0;   // command, then the key 0x0039
inline constexpr std::uint16_t kTUCommandKey = 0x0039;
inline constexpr std::uint16_t kKX4105OutputsRegister = 0x0200; // output bits in the low byte
inline constexpr std::uint16_t kKXCountersRegister = 0x0200;    // KX4107/KX4109 counters, 2 registers each

class ModelRegisters
{
public:
    void SetDeviceCode(std::uint16_t code) { deviceCode_ = code; }
    // The register reads value from now on, whatever is written to it.
    void Pin(std::uint16_t address, std::uint16_t value) { pinned_[address] = value; }
    void Unpin() { pinned_.clear(); }

    // After values were stored from start on.
    void AfterWrite(std::uint16_t start, std::size_t count, std::vector<std::uint16_t> &registers,
                    std::vector<bool> &coils) const;

private:
    void ApplyTUCommand(std::vector<std::uint16_t> &registers, std::vector<bool> &coils) const;

    std::uint16_t deviceCode_ = 0;
    std::map<std::uint16_t, std::uint16_t> pinned_;
};

} // namespace devsim
