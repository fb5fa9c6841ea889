/*
 * Moves setpoint and output records to and from the fixed format 1 block, and rewrites a format 2
 * item's type byte between the records' TS numbering and the device's. Five 16-bit values sit from
 * byte 0, 4-byte output records from byte 18, delays of setpoints 0-4 from byte 34 and of
 * setpoints 5-10 from byte 44.
 */
#include "devices/values/settings_blocks.h"

namespace {

constexpr std::size_t kValuesAt = 0;
constexpr std::size_t kValueCount = 5;
constexpr std::size_t kOutputsAt = 18;
constexpr std::size_t kFirstDelaysAt = 34;
constexpr std::size_t kLaterDelaysAt = 44;
constexpr std::size_t kOrMaskBits = 11;

} // namespace

void PackSettingsFormat1(const std::vector<TSetting> &settings, const std::vector<TTU> &tus,
                         SettingsFormat1Block &block)
{
    // Zeroing first leaves bytes 10-17, 39-43 and the last byte of each output record zero.
    block.fill(0);
    for (std::size_t i = 0; i < kValueCount; ++i) {
        PutBlockWord(&block[kValuesAt + 2 * i], settings[i].Value);
        block[kFirstDelaysAt + i] = static_cast<std::uint8_t>(settings[i].Delay);
    }
    for (std::size_t i = kValueCount; i < kSettingsFormat1Setpoints; ++i)
        block[kLaterDelaysAt + i - kValueCount] = static_cast<std::uint8_t>(settings[i].Delay);
    for (std::size_t j = 0; j < kSettingsFormat1Outputs; ++j) {
        const std::uint16_t mask = tus[j].OrMask;
        std::uint8_t *out = &block[kOutputsAt + 4 * j];
        // The 11-bit OR mask is split into bits 0-4 in the low five bits of byte 0 and bits 5-10
        // in bits 2-7 of byte 1. For example, mask 0x7FF gives 0x1F and 0xFC.
        out[0] = static_cast<std::uint8_t>(mask & 0x1F);             // setpoints 0-4
        out[1] = static_cast<std::uint8_t>(((mask >> 5) & 0x3F) << 2); // setpoints 5-10
        out[2] = static_cast<std::uint8_t>(tus[j].HoldTime);
    }
}

void UnpackSettingsFormat1(std::vector<TSetting> &settings, std::vector<TTU> &tus, const SettingsFormat1Block &block)
{
    for (std::size_t i = 0; i < kValueCount; ++i) {
        settings[i].Value = BlockWordAt(&block[kValuesAt + 2 * i]);
        settings[i].Delay = block[kFirstDelaysAt + i];
    }
    for (std::size_t i = kValueCount; i < kSettingsFormat1Setpoints; ++i)
        settings[i].Delay = block[kLaterDelaysAt + i - kValueCount];
    for (std::size_t j = 0; j < kSettingsFormat1Outputs; ++j) {
        const std::uint8_t *in = &block[kOutputsAt + 4 * j];
        std::uint16_t mask = static_cast<std::uint16_t>(in[0] & 0x1F);
        mask = static_cast<std::uint16_t>(mask | ((in[1] >> 2) & 0x3F) << 5);
        tus[j].OrMask = static_cast<std::uint16_t>(mask & ((1u << kOrMaskBits) - 1));
        tus[j].HoldTime = in[2];
    }
}

void SettingItemTypeToDevice(std::uint8_t *item, std::int32_t tsCount)
{
    const std::int32_t type = item[0];
    if (type >= kFirstTSSettingType && type <= kFirstTSSettingType + tsCount) {
        item[0] = kSettingTypeTSInput;
        PutBlockWord(item + 2, static_cast<std::uint16_t>(type - kFirstTSSettingType));
    }
}

void SettingItemTypeFromDevice(std::uint8_t *item)
{
    if (item[0] == kSettingTypeTSInput) {
        // Only the low byte of the index is read back, so index 3 gives type 18; the value word
        // that held the index is cleared.
        item[0] = static_cast<std::uint8_t>(kFirstTSSettingType + item[2]);
        PutBlockWord(item + 2, 0);
    }
}
