#pragma once

// The settings block of a device: its setpoints and the TU outputs linked to
// them, packed from and unpacked into the 9-byte records the setpoints frame
// edits. Format 1 is a fixed 50-byte block of 11 setpoints and 4 outputs;
// format 2 has one 8-byte item per setpoint, then one per output.

#include "common/setpoint_records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::size_t kSettingsFormat1Size = 50;
inline constexpr std::size_t kSettingsFormat1Setpoints = 11;
inline constexpr std::size_t kSettingsFormat1Outputs = 4;
inline constexpr std::size_t kSettingsItemSize = 8;
// The type byte of a setpoint on a TS input, whose index is in the value.
inline constexpr std::uint8_t kSettingTypeTSInput = 0x80;
inline constexpr std::uint8_t kFirstTSSettingType = 15;

// The blocks' 16-bit fields are little-endian.
inline void PutBlockWord(std::uint8_t *at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint16_t BlockWordAt(const std::uint8_t *at)
{
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

using SettingsFormat1Block = std::array<std::uint8_t, kSettingsFormat1Size>;

// The records must hold at least 11 setpoints and 4 outputs.
void PackSettingsFormat1(const std::vector<TSetting> &settings, const std::vector<TTU> &tus,
                         SettingsFormat1Block &block);
// Fills values, delays, hold times and OR masks; the other fields stay.
void UnpackSettingsFormat1(std::vector<TSetting> &settings, std::vector<TTU> &tus, const SettingsFormat1Block &block);

// A record type 15..15 + tsCount becomes type 0x80 with the TS index as value.
void SettingItemTypeToDevice(std::uint8_t *item, std::int32_t tsCount);
// Type 0x80 becomes 15 + the TS index, with value 0.
void SettingItemTypeFromDevice(std::uint8_t *item);
