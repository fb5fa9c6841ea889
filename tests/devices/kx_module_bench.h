/*
 * Drives one simulated module through a ModbusLayerLine for the given layer type, so tests can
 * compare the PDUs it received with ones built by the static helpers. The constructor applies the
 * module's personality, then clears the module's received list so each test starts with none.
 * StartOf and QuantityOf read the big-endian start and quantity fields of a read PDU.
 */
#pragma once

// A model layer on COM1 with one simulated module of its device code at
// address 1, the module's own registers preset as the simulator has them.

#include "devices/modbus_layer_line.h"
#include "devsim/personalities.h"
#include "support/modbus_requests.h"
#include "transport/com_connection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

template <class Layer>
class ModuleBench : public ModbusLayerLine<Layer>
{
public:
    using Bytes = std::vector<std::uint8_t>;

    ModuleBench(std::uint16_t deviceCode, std::uint16_t firmware)
        : ModbusLayerLine<Layer>({.Address = 1, .DeviceCode = deviceCode, .Firmware = firmware, .Baud = 115200})
    {
        if (!devsim::ApplyPersonality(this->device()))
            ADD_FAILURE() << "no personality for device code " << deviceCode;
        this->device().ClearReceived();
    }

    zvkTCOMConnection &connection() { return this->connection_; }

    static Bytes Single(std::uint16_t reg, std::uint16_t value) { return WriteRegisterPdu(reg, value); }
    static Bytes Block(std::uint16_t first, const std::vector<std::uint16_t> &words)
    {
        return WriteRegistersPdu(first, words);
    }
    static Bytes Password(std::uint32_t password)
    {
        // The 32-bit password goes to 0x7FD0 as two words, low half first.
        return Block(0x7FD0, {static_cast<std::uint16_t>(password & 0xFFFF), static_cast<std::uint16_t>(password >> 16)});
    }
    static std::uint16_t StartOf(const Bytes &pdu) { return static_cast<std::uint16_t>(pdu[1] << 8 | pdu[2]); }
    static std::uint16_t QuantityOf(const Bytes &pdu) { return static_cast<std::uint16_t>(pdu[3] << 8 | pdu[4]); }
};
