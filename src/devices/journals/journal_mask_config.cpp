// The journal-mask record and its Modbus exchange: two registers from
// REG_JOURNAL_MASKS, each one little-endian word of the record.

#include "devices/journals/journal_mask_config.h"

#include "devices/modbus/modbus_application_layer.h"
#include "devices/modbus/modbus_register_map.h"

namespace {


} // namespace

std::vector<std::uint8_t> TJournalMaskConfig::ToBytes() const
{
    return {static_cast<std::uint8_t>(SettingMask), static_cast<std::uint8_t>(SettingMask >> 8), TSMask, TSDebounce};
}

bool TJournalMaskConfig::FromBytes(const std::vector<std::uint8_t> &bytes)
{
    if (bytes.size() != kJournalMaskConfigSize)
        return false;
    SettingMask = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    TSMask = bytes[2];
    TSDebounce = bytes[3];
    return true;
}

bool zvkTModbusApplicationLayer::WriteJournalMaskConfig(int /*record*/, const std::vector<std::uint8_t> &bytes)
{
    // A model without the masks keeps other settings there (the KX41xx
    // modules their hold or bounce times); reporting success without
    // sending would hide that nothing was stored.
    if (!SupportsJournalMaskConfig() || bytes.size() != kJournalMaskConfigSize)
        return false;
    return WriteMultipleRegisters(GetRegJournalMasks(), REG_JOURNAL_MASKS_COUNT, bytes.data(), true, kWriteChunk);
}

bool zvkTModbusApplicationLayer::ReadJournalMaskConfig(int /*record*/, std::vector<std::uint8_t> &bytes)
{
    std::array<std::uint8_t, kJournalMaskConfigSize> block{};
    if (!ReadInputRegisters(GetRegJournalMasks(), REG_JOURNAL_MASKS_COUNT, block, true, kReadChunk))
        return false;
    bytes.insert(bytes.end(), block.begin(), block.end());
    return true;
}
