#pragma once

// A model's application layer on a simulated serial line: COM1 with one
// device of the model at address 1, 9600 baud, the layer's description
// loaded. A test presets the device's registers and reads what it received.

#include "devices/modbus_application_layer.h"
#include "support/modbus_requests.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

template <class Layer>
class ModelLayerBench
{
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit ModelLayerBench(std::uint16_t deviceCode)
        : com_(1, {{.Address = 1, .DeviceCode = deviceCode, .Baud = 9600}})
    {
        connection_.SetPortNumber(1);
        auto *protocol = new zvkTModbusProtocol();
        protocol->SetConnection(&connection_);
        layer_.AttachProtocol(protocol);
        layer_.SetBaudRate(9600);
        layer_.SetAddress(1);
        layer_.SetDeviceCode(deviceCode);
        if (!layer_.LoadDescription())
            ADD_FAILURE() << "the model's description did not load";
    }

    Layer &layer() { return layer_; }
    devsim::SimulatedDevice &device() { return com_.Device(); }

    // PDUs received since the last call, cleared.
    std::vector<Bytes> Take()
    {
        auto pdus = device().ReceivedPdus();
        device().ClearReceived();
        return pdus;
    }

    // Takes the port from the layer's connection as another user would, so
    // that the layer's own lock attempts run out.
    zvkTCOMConnection &Connection() { return connection_; }

private:
    SimulatedComPort com_;
    zvkTCOMConnection connection_;
    Layer layer_;
};

inline std::vector<std::uint8_t> WriteRegisterPdu(std::uint16_t reg, std::uint16_t value)
{
    return {6, static_cast<std::uint8_t>(reg >> 8), static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

inline std::vector<std::uint8_t> ReadInputsPdu(std::uint16_t first, std::uint16_t count)
{
    return {4, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}
