#pragma once

// A layer of its own class on COM1 over Modbus RTU, with one simulated
// device at address 1: what the layer fixtures of the model and module tests
// build alike.

#include "devsim/device.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"

#include <cstdint>
#include <vector>

template <class Layer>
class ModbusLayerLine
{
public:
    using Bytes = std::vector<std::uint8_t>;

    Layer &layer() { return layer_; }
    devsim::SimulatedDevice &device() { return com_.Device(); }

    // PDUs received since the last call, cleared.
    std::vector<Bytes> Take()
    {
        auto pdus = device().ReceivedPdus();
        device().ClearReceived();
        return pdus;
    }

protected:
    explicit ModbusLayerLine(const devsim::DeviceConfig &config) : com_(1, {config})
    {
        connection_.SetPortNumber(1);
        auto *protocol = new zvkTModbusProtocol();
        protocol->SetConnection(&connection_);
        layer_.AttachProtocol(protocol);
        layer_.SetBaudRate(static_cast<std::int32_t>(config.Baud));
        layer_.SetAddress(config.Address);
        layer_.SetDeviceCode(config.DeviceCode);
    }

    SimulatedComPort com_;
    zvkTCOMConnection connection_;
    Layer layer_;
};
