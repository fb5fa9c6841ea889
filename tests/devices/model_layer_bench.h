#pragma once

// A model's application layer on a simulated serial line: COM1 with one
// device of the model at address 1, 9600 baud, the layer's description
// loaded. A test presets the device's registers and reads what it received.

#include "devices/modbus/modbus_application_layer.h"
#include "devices/modbus_layer_line.h"
#include "support/modbus_requests.h"
#include "transport/com_connection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

template <class Layer>
class ModelLayerBench : public ModbusLayerLine<Layer>
{
public:
    explicit ModelLayerBench(std::uint16_t deviceCode)
        : ModbusLayerLine<Layer>({.Address = 1, .DeviceCode = deviceCode, .Baud = 9600})
    {
        if (!this->layer().LoadDescription())
            ADD_FAILURE() << "the model's description did not load";
    }

    // Takes the port from the layer's connection as another user would, so
    // that the layer's own lock attempts run out.
    zvkTCOMConnection &Connection() { return this->connection_; }
};

inline std::vector<std::uint8_t> ReadInputsPdu(std::uint16_t first, std::uint16_t count)
{
    return {4, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}
