#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The 9-byte setpoint and telecontrol-output records as the setpoints frame
// and the settings-block exchange hand them over. Their byte image is fixed
// (16-bit fields little-endian), so they are written and read explicitly.

inline constexpr std::size_t kSettingRecordSize = 9;
inline constexpr std::size_t kTuRecordSize = 9;

struct TSetting
{
    uint8_t Number = 0;  // setpoint index; never sent to a device
    uint8_t Type = 0;    // 0..14 measured quantities, 15 + TS index for a TS input
    uint8_t TUState = 0; // what the setpoint does to its TU: 1 on, 0 off
    uint16_t Value = 0;  // threshold in raw device units
    uint16_t Delay = 0;  // activation delay in raw units
    uint16_t Spare = 0;  // carried to and from the device unchanged

    // Equal when all 9 bytes are equal.
    friend bool operator==(const TSetting &, const TSetting &) = default;
};

struct TTU
{
    uint8_t Number = 0;    // TU index; never sent to a device
    uint16_t NotMask = 0;  // bit i: setpoint i enters inverted
    uint16_t AndMask = 0;  // bit i: setpoint i is in the AND group
    uint16_t OrMask = 0;   // bit i: setpoint i is in the OR group
    uint16_t HoldTime = 0; // raw hold time

    friend bool operator==(const TTU &, const TTU &) = default;
};

std::array<uint8_t, kSettingRecordSize> SettingToBytes(const TSetting &setting);
TSetting SettingFromBytes(std::span<const uint8_t, kSettingRecordSize> bytes);
std::array<uint8_t, kTuRecordSize> TuToBytes(const TTU &tu);
TTU TuFromBytes(std::span<const uint8_t, kTuRecordSize> bytes);
