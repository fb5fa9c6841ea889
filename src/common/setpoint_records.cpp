/*
 * Converts setpoint and TU records to and from their 9-byte images. Each writer and its reader use
 * the same offsets, so a record read back from its own bytes compares equal.
 */
#include "common/setpoint_records.h"

namespace {

// Little-endian: 0x1234 is stored as 0x34, then 0x12.
void PutUInt16(uint8_t *at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t GetUInt16(const uint8_t *at)
{
    // Both bytes are promoted to int before the shift, so the high byte survives; {0x34, 0x12}
    // gives 0x1234.
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

} // namespace

std::array<uint8_t, kSettingRecordSize> SettingToBytes(const TSetting &setting)
{
    std::array<uint8_t, kSettingRecordSize> bytes{};
    bytes[0] = setting.Number;
    bytes[1] = setting.Type;
    bytes[2] = setting.TUState;
    // Bytes 0 to 2 hold the one-byte fields, and the three 16-bit fields at offsets 3, 5 and 7
    // fill bytes 3 to 8.
    PutUInt16(&bytes[3], setting.Value);
    PutUInt16(&bytes[5], setting.Delay);
    PutUInt16(&bytes[7], setting.Spare);
    return bytes;
}

TSetting SettingFromBytes(std::span<const uint8_t, kSettingRecordSize> bytes)
{
    TSetting setting;
    setting.Number = bytes[0];
    setting.Type = bytes[1];
    setting.TUState = bytes[2];
    setting.Value = GetUInt16(&bytes[3]);
    setting.Delay = GetUInt16(&bytes[5]);
    setting.Spare = GetUInt16(&bytes[7]);
    return setting;
}

std::array<uint8_t, kTuRecordSize> TuToBytes(const TTU &tu)
{
    std::array<uint8_t, kTuRecordSize> bytes{};
    bytes[0] = tu.Number;
    // Number takes byte 0 alone, so the four 16-bit fields start at odd offsets 1, 3, 5 and 7.
    PutUInt16(&bytes[1], tu.NotMask);
    PutUInt16(&bytes[3], tu.AndMask);
    PutUInt16(&bytes[5], tu.OrMask);
    PutUInt16(&bytes[7], tu.HoldTime);
    return bytes;
}

TTU TuFromBytes(std::span<const uint8_t, kTuRecordSize> bytes)
{
    TTU tu;
    tu.Number = bytes[0];
    tu.NotMask = GetUInt16(&bytes[1]);
    tu.AndMask = GetUInt16(&bytes[3]);
    tu.OrMask = GetUInt16(&bytes[5]);
    tu.HoldTime = GetUInt16(&bytes[7]);
    return tu;
}
