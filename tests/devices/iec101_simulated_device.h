/*
 * Pairs an IEC 60870-5-101 application layer with a simulated secondary on a simulated COM1 line.
 * The device code both picks the layer class and becomes the secondary's identity code, so the
 * layer and the simulator describe the same model. The secondary is added at address 5 and 9600
 * baud, and the layer is then given the same address and rate over a protocol on connection port
 * 1.
 */
#pragma once

// An IEC 60870-5-101 layer of a model bound to a simulated device of that
// model at address 5, 9600 baud, on COM1.

#include "devices/iec101/iec101_application_layer.h"
#include "devsim/iec101_personalities.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/iec101_protocol.h"

#include <gtest/gtest.h>

#include <memory>

inline std::unique_ptr<zvkTProtocol101ApplicationLayer> MakeIec101Layer(int code)
{
    // Codes 5, 18 and 33 get their own layer classes; any other code falls back to the base layer.
    switch (code) {
    case 5: return std::make_unique<zvkTProtocol101ApplicationLayer5>();
    case 18: return std::make_unique<zvkTProtocol101ApplicationLayer18>();
    case 33: return std::make_unique<zvkTProtocol101ApplicationLayer0x21>();
    default: return std::make_unique<zvkTProtocol101ApplicationLayer>();
    }
}

struct IecDevice
{
    explicit IecDevice(int code, devsim::Iec101Identity identity = {})
    {
        secondary = &com1.Line().AddIec101Device({.Address = 5, .Baud = 9600});
        identity.Code = static_cast<std::uint8_t>(code);
        devsim::ApplyIec101Personality(*secondary, identity);
        connection.SetPortNumber(1);
        layer = MakeIec101Layer(code);
        auto *protocol = new zvkTProtocol101();
        protocol->SetConnection(&connection);
        layer->AttachProtocol(protocol);
        layer->SetAddress(5);
        layer->SetBaudRate(9600);
        layer->SetDeviceCode(code);
        EXPECT_TRUE(layer->LoadDescription());
    }

    // Declared before the connection and the layer, so it is destroyed after both, since members
    // are destroyed in reverse order.
    SimulatedComPort com1{1, {}};
    devsim::Iec101Secondary *secondary = nullptr;
    zvkTCOMConnection connection;
    std::unique_ptr<zvkTProtocol101ApplicationLayer> layer;
};
