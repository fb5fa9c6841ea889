// Building a device's protocol and the application-layer class of its model.

#include "devices/core/device.h"

#include "devices/iec101/iec101_application_layer.h"
#include "devices/core/layer_kind.h"
#include "devices/modbus/modbus_model_layers.h"
#include "transport/iec101_protocol.h"
#include "transport/modbus_protocol.h"
#include "transport/modbus_tcp_protocol.h"

#include <array>

namespace {

using LayerMaker = std::unique_ptr<zvkTApplicationLayer> (*)();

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
    for (const ModbusLayerRow &row : kModbusLayers)
        if (row.DeviceCode == deviceCode && version >= row.MinVersion)
            return row.Maker();
    // Older firmware of the RV7702-A and the KX4136, and codes without a
    // class of their own, get the general layer.
    return std::make_unique<zvkTModbusApplicationLayer>();
}

// The protocol and the layer class of a model over one protocol kind; both
// null for a kind without a link of ours and for a model whose layer cannot
// be built.
struct LayerAndProtocol
{
    std::unique_ptr<zvkTProtocol> Protocol;
    std::unique_ptr<zvkTApplicationLayer> Layer;
};

LayerAndProtocol MakeLayerAndProtocol(zvkTConnection *connection, std::uint32_t protocolKind,
                                      std::uint32_t deviceCode, std::uint32_t version)
{
    LayerAndProtocol built;
    if (protocolKind == PROTOCOL_KIND_MODBUS) {
        if (ConnectionKindOf(connection) == ConnectionKind::TcpIp)
            built.Protocol = std::make_unique<zvkTModbusTCPIPProtocol>();
        else
            built.Protocol = std::make_unique<zvkTModbusProtocol>();
        built.Layer = MakeModbusLayer(deviceCode, version);
    } else if (protocolKind == PROTOCOL_KIND_IEC101) {
        std::unique_ptr<zvkTApplicationLayer> layer = CreateIec101ApplicationLayer(deviceCode);
        if (layer) {
            built.Protocol = std::make_unique<zvkTProtocol101>();
            built.Layer = std::move(layer);
        }
    }
    return built;
}

} // namespace

bool zvkTDevice::CreateApplicationLayer(zvkTConnection *connection, std::int32_t protocolKind)
{
    if (connection == nullptr)
        connection = GetConnection();
    if (connection == nullptr || protocolKind < 0)
        return false;

    LayerAndProtocol built =
        MakeLayerAndProtocol(connection, static_cast<std::uint32_t>(protocolKind), deviceCode_, version_);
    if (!built.Layer || !built.Protocol)
        return false;
    protocolKind_ = protocolKind;

    built.Protocol->SetConnection(connection);
    std::unique_ptr<zvkTApplicationLayer> layer = std::move(built.Layer);
    layer->SetDeviceCode(static_cast<std::int32_t>(deviceCode_));
    layer->SetFirmwareVersion(static_cast<std::int32_t>(version_));
    layer->AttachProtocol(built.Protocol.release());
    SetApplicationLayer(std::move(layer));
    SetAddress(address_);
    SetBaudRate(GetBaudRate());
    SetParityMode(GetParityMode());
    return true;
}
