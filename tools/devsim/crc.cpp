/*
 * Computes the Modbus CRC bit by bit, starting from all ones, and appends or checks it as the last
 * two bytes of a frame, low byte first.
 */
#include "devsim/crc.h"

namespace devsim {

std::uint16_t ModbusCrc(const std::uint8_t *bytes, std::size_t count)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

void AppendCrc(std::vector<std::uint8_t> &frame)
{
    const std::uint16_t crc = ModbusCrc(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool HasValidCrc(const std::vector<std::uint8_t> &frame)
{
    // A frame needs at least one byte before its two CRC bytes; anything shorter fails.
    if (frame.size() < 3)
        return false;
    const std::uint16_t crc = ModbusCrc(frame.data(), frame.size() - 2);
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

} // namespace devsim
