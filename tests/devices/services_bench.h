#pragma once

// A Modbus layer of any class bound to one simulated device at address 1,
// on COM1 (RTU over a pseudo-terminal) or on a loopback TCP server: the
// bench of the device-services tests.

#include "common/settings_store.h"
#include "devices/modbus/modbus_application_layer.h"
#include "devsim/parameter_registers.h"
#include "devsim/tcp_server.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"
#include "transport/modbus_tcp_protocol.h"
#include "transport/tcpip_connection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kSimPassword = devsim::kDefaultPassword;

// A layer of any Modbus class on COM1 (RTU) or on a loopback TCP server,
// each with one simulated device at address 1.
class Bench
{
public:
    explicit Bench(bool tcp, std::unique_ptr<zvkTModbusApplicationLayer> layer = nullptr, std::uint32_t baud = 9600)
        : tcp_(tcp), layer_(layer ? std::move(layer) : std::make_unique<zvkTModbusApplicationLayer>())
    {
        if (tcp_) {
            server_ = std::make_unique<devsim::SimulatedTcpServer>(devsim::DeviceConfig{.Address = 1});
            if (!server_->Start())
                ADD_FAILURE() << "simulated TCP device did not start";
            GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, server_->Port());
            auto *protocol = new zvkTModbusTCPIPProtocol();
            protocol->SetConnection(&tcpConnection_);
            layer_->AttachProtocol(protocol);
            layer_->SetIPAddressText("127.0.0.1");
        } else {
            com_ = std::make_unique<SimulatedComPort>(1, std::initializer_list<devsim::DeviceConfig>{
                                                              {.Address = 1, .Baud = baud}});
            comConnection_.SetPortNumber(1);
            auto *protocol = new zvkTModbusProtocol();
            protocol->SetConnection(&comConnection_);
            layer_->AttachProtocol(protocol);
            layer_->SetBaudRate(static_cast<std::int32_t>(baud));
        }
        layer_->SetAddress(1);
    }

    zvkTModbusApplicationLayer &layer() { return *layer_; }
    devsim::SimulatedDevice &device() { return tcp_ ? server_->Device() : com_->Device(); }
    std::uint16_t Port() const { return server_ ? server_->Port() : 0; }
    const std::string ComPath() const { return com_ ? com_->Path() : std::string(); }

    // PDUs received since the last call, cleared.
    std::vector<Bytes> Take()
    {
        auto pdus = device().ReceivedPdus();
        device().ClearReceived();
        return pdus;
    }

private:
    bool tcp_;
    std::unique_ptr<SimulatedComPort> com_;
    std::unique_ptr<devsim::SimulatedTcpServer> server_;
    zvkTCOMConnection comConnection_;
    zvkTTCPIPConnection tcpConnection_;
    std::unique_ptr<zvkTModbusApplicationLayer> layer_;
};

