/*
 * Computes the Modbus RTU CRC-16 from the header's two byte tables, over a raw buffer or over a
 * slice of a vector whose end is clamped to its size.
 */
#include "transport/modbus_crc.h"

std::uint16_t Crc16(const std::uint8_t *bytes, std::size_t count)
{
    std::uint8_t high = 0xFF;
    std::uint8_t low = 0xFF;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t index = high ^ bytes[i];
        high = low ^ modbus_crc::kTables.High[index];
        low = modbus_crc::kTables.Low[index];
    }
    return static_cast<std::uint16_t>(high << 8 | low);
}

std::uint16_t Crc16(const std::vector<std::uint8_t> &bytes, std::size_t from, std::size_t to)
{
    if (to == 0 || to > bytes.size())
        to = bytes.size();
    // An empty or inverted range gives 0xFFFF, the same as a count of zero in the buffer form.
    if (from >= to)
        return 0xFFFF;
    return Crc16(bytes.data() + from, to - from);
}
