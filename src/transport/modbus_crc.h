#pragma once

// CRC-16 of Modbus RTU (reflected polynomial 0xA001, initial value 0xFFFF),
// computed a byte at a time with the usual pair of 256-entry tables.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace modbus_crc {

// The tables of the high and the low CRC byte, built at compile time.
struct Tables
{
    std::array<std::uint8_t, 256> High{};
    std::array<std::uint8_t, 256> Low{};
};

constexpr Tables MakeTables()
{
    Tables t;
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
        // The table-driven form keeps the CRC with its two bytes exchanged.
        t.High[i] = static_cast<std::uint8_t>(crc & 0xFF);
        t.Low[i] = static_cast<std::uint8_t>(crc >> 8);
    }
    return t;
}

inline constexpr Tables kTables = MakeTables();

} // namespace modbus_crc

// The CRC of bytes [from, to) of the vector (to = 0: the end) as the two
// wire bytes in one number, the first byte sent in the high half: 0x840A
// for 01 03 00 00 00 01.
std::uint16_t Crc16(const std::vector<std::uint8_t> &bytes, std::size_t from, std::size_t to);
std::uint16_t Crc16(const std::uint8_t *bytes, std::size_t count);
