// The fixed output counts of the KX41xx modules; the general Modbus layer
// counts the outputs its description holds instead.

#include "devices/modbus/modbus_model_layers.h"

#include "devices/core/layer_capabilities.h"

std::int32_t zvkTModbusInputModuleLayer::GetTUCount()
{
    return CapabilitiesOf(GetKind()).TUCount;
}

std::int32_t zvkTModbusApplicationLayerDevice4105::GetTUCount()
{
    return CapabilitiesOf(GetKind()).TUCount;
}

std::int32_t zvkTModbusApplicationLayerDevice4123::GetTUCount()
{
    return CapabilitiesOf(GetKind()).TUCount;
}
