#pragma once

// Modbus requests as the tests expect to find them in what a simulated
// device received.

#include <cstdint>
#include <vector>

// The PDU of a function-6 write of one register.
inline std::vector<std::uint8_t> WriteRegisterPdu(std::uint16_t reg, std::uint16_t value)
{
    return {6, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

// The PDU of a function-16 write of the words from first on.
inline std::vector<std::uint8_t> WriteRegistersPdu(std::uint16_t first, const std::vector<std::uint16_t> &words)
{
    std::vector<std::uint8_t> pdu = {16, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first), 0,
                                     static_cast<std::uint8_t>(words.size()),
                                     static_cast<std::uint8_t>(2 * words.size())};
    for (const std::uint16_t w : words) {
        pdu.push_back(static_cast<std::uint8_t>(w >> 8));
        pdu.push_back(static_cast<std::uint8_t>(w));
    }
    return pdu;
}
