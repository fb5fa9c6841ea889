#pragma once

// A model layer on COM1 with one simulated module of its device code at
// address 1, the module's own registers preset as the simulator has them.

#include "devsim/personalities.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

template <class Layer>
class ModuleBench
{
public:
    using Bytes = std::vector<std::uint8_t>;

    ModuleBench(std::uint16_t deviceCode, std::uint16_t firmware)
        : com_(1, {{.Address = 1, .DeviceCode = deviceCode, .Firmware = firmware, .Baud = 115200}})
    {
        if (!devsim::ApplyPersonality(com_.Device()))
            ADD_FAILURE() << "no personality for device code " << deviceCode;
        connection_.SetPortNumber(1);
        auto *protocol = new zvkTModbusProtocol();
        protocol->SetConnection(&connection_);
        layer_.AttachProtocol(protocol);
        layer_.SetBaudRate(115200);
        layer_.SetAddress(1);
        layer_.SetDeviceCode(deviceCode);
        com_.Device().ClearReceived();
    }

    Layer &layer() { return layer_; }
    devsim::SimulatedDevice &device() { return com_.Device(); }
    zvkTCOMConnection &connection() { return connection_; }

    // PDUs received since the last call, cleared.
    std::vector<Bytes> Take()
    {
        auto pdus = device().ReceivedPdus();
        device().ClearReceived();
        return pdus;
    }

    static Bytes Single(std::uint16_t reg, std::uint16_t value)
    {
        return {6, Hi(reg), Lo(reg), Hi(value), Lo(value)};
    }
    static Bytes Block(std::uint16_t first, const std::vector<std::uint16_t> &words)
    {
        Bytes pdu{16, Hi(first), Lo(first), 0, static_cast<std::uint8_t>(words.size()),
                  static_cast<std::uint8_t>(2 * words.size())};
        for (const std::uint16_t w : words) {
            pdu.push_back(Hi(w));
            pdu.push_back(Lo(w));
        }
        return pdu;
    }
    static Bytes Password(std::uint32_t password)
    {
        return Block(0x7FD0, {static_cast<std::uint16_t>(password & 0xFFFF), static_cast<std::uint16_t>(password >> 16)});
    }
    static std::uint16_t StartOf(const Bytes &pdu) { return static_cast<std::uint16_t>(pdu[1] << 8 | pdu[2]); }
    static std::uint16_t QuantityOf(const Bytes &pdu) { return static_cast<std::uint16_t>(pdu[3] << 8 | pdu[4]); }

private:
    static std::uint8_t Hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
    static std::uint8_t Lo(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

    SimulatedComPort com_;
    zvkTCOMConnection connection_;
    Layer layer_;
};
