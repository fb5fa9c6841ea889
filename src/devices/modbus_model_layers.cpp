// The fixed output counts of the KX41xx modules. Their descriptions are
// loaded in identification.cpp; their model operations come with them.

#include "devices/modbus_model_layers.h"

#include "devices/layer_capabilities.h"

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
