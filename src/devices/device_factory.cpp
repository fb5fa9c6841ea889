// Building a device's protocol and the application-layer class of its model.

#include "devices/device.h"

#include "devices/modbus_model_layers.h"
#include "transport/modbus_protocol.h"
#include "transport/modbus_tcp_protocol.h"

#include <array>

namespace {

using LayerMaker = std::unique_ptr<zvkTApplicationLayer> (*)();

// Each layer class gets one such function, so the table holds plain pointers and each call builds
// a new layer.
template <class Layer>
std::unique_ptr<zvkTApplicationLayer> Make()
{
    return std::make_unique<Layer>();
}

// The Modbus class of a model: the first row whose code matches and whose
// firmware is at least the row's.
struct ModbusLayerRow
{
    std::uint32_t DeviceCode;
    std::uint32_t MinVersion;
    LayerMaker Maker;
};

// Rows are tried in order. Code 4 has only a firmware-30 row, so code 4 with firmware 29 falls
// through to the general layer, as does code 4136 below firmware 2.
constexpr std::array kModbusLayers{
    ModbusLayerRow{0, 0, &Make<zvkTModbusApplicationLayer>},
    ModbusLayerRow{33, 0, &Make<zvkTModbusApplicationLayerDevice0x21>},
    ModbusLayerRow{5, 0, &Make<zvkTModbusApplicationLayerDevice5>},
    ModbusLayerRow{6, 0, &Make<zvkTModbusApplicationLayerDevice6>},
    ModbusLayerRow{23, 0, &Make<zvkTModbusApplicationLayerDevice0x17>},
    ModbusLayerRow{18, 0, &Make<zvkTModbusApplicationLayerDevice18>},
    ModbusLayerRow{4, 30, &Make<zvkTModbusApplicationLayerDevice4_30>},
    ModbusLayerRow{4136, 2, &Make<zvkTModbusApplicationLayerDevice4136>},
    ModbusLayerRow{4107, 0, &Make<zvkTModbusApplicationLayerDevice4107>},
    ModbusLayerRow{4109, 0, &Make<zvkTModbusApplicationLayerDevice4109>},
    ModbusLayerRow{4105, 0, &Make<zvkTModbusApplicationLayerDevice4105>},
    ModbusLayerRow{4123, 0, &Make<zvkTModbusApplicationLayerDevice4123>},
};

std::unique_ptr<zvkTApplicationLayer> MakeModbusLayer(std::uint32_t deviceCode, std::uint32_t version)
{
    // The first row matching both code and minimum firmware wins.
    for (const ModbusLayerRow &row : kModbusLayers)
        if (row.DeviceCode == deviceCode && version >= row.MinVersion)
            return row.Maker();
    // Older firmware of the RV7702-A and the KX4136, and codes without a
    // class of their own, get the general layer.
    return std::make_unique<zvkTModbusApplicationLayer>();
}

} // namespace

// Returns false, changing nothing, when no connection is available or the kind is not Modbus.
// Otherwise it replaces the device's application layer.
bool zvkTDevice::CreateApplicationLayer(zvkTConnection *connection, std::int32_t protocolKind)
{
    // A null argument means the device's own connection.
    if (connection == nullptr)
        connection = GetConnection();
    if (connection == nullptr)
        return false;
    if (static_cast<std::uint32_t>(protocolKind) != PROTOCOL_KIND_MODBUS)
        return false;

    std::unique_ptr<zvkTProtocol> protocol;
    // A TCP/IP connection gets the TCP framing; every other kind gets the serial Modbus protocol.
    if (ConnectionKindOf(connection) == ConnectionKind::TcpIp)
        protocol = std::make_unique<zvkTModbusTCPIPProtocol>();
    else
        protocol = std::make_unique<zvkTModbusProtocol>();
    protocol->SetConnection(connection);
    std::unique_ptr<zvkTApplicationLayer> layer = MakeModbusLayer(deviceCode_, version_);
    // The kind is recorded only after the checks pass, so a failed call leaves it unchanged.
    protocolKind_ = protocolKind;

    layer->SetDeviceCode(static_cast<std::int32_t>(deviceCode_));
    layer->SetFirmwareVersion(static_cast<std::int32_t>(version_));
    // release stops the unique_ptr from deleting the protocol when this function returns.
    layer->AttachProtocol(protocol.release());
    SetApplicationLayer(std::move(layer));
    // These run after SetApplicationLayer, so they act with the new layer in place.
    SetAddress(address_);
    SetBaudRate(GetBaudRate());
    SetParityMode(GetParityMode());
    return true;
}
