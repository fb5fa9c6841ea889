/*
 * Finds the KX4123 module layer of the current device, either in GlobalDeviceManager or in a
 * freshly refreshed private copy of it. AsKX4123Layer checks the layer's kind before casting.
 * LayerOrTell, which backs both CurrentKX4123LayerOrTell and KX4123DeviceCopy::Refresh, shows the
 * wrong-layer message when a layer exists but is of another kind.
 */
#include "frames/kx/kx4123_device.h"

#include "devices/core/device.h"
#include "devices/kx/kx4123_application_layer.h"
#include "frames/kx/visual_form_director.h"
#include "shell/device_tree_filler.h"

namespace {

zvkTModbusApplicationLayerDevice4123 *LayerOrTell(const zvkTDeviceManager &manager)
{
    zvkTDevice *device = manager.GetDevice(CurrentDevice);
    if (!device)
        return nullptr;
    zvkTApplicationLayer *listed = device->GetApplicationLayer();
    zvkTModbusApplicationLayerDevice4123 *layer = AsKX4123Layer(listed);
    // A device with no layer at all gives null without a message; only a layer of another kind is
    // told to the user.
    if (listed && !layer)
        ShowWrongLayerMessage(*listed);
    return layer;
}

} // namespace

zvkTModbusApplicationLayerDevice4123 *AsKX4123Layer(zvkTApplicationLayer *layer)
{
    // Only a layer that reports the kind Modbus4123 reaches the static cast.
    if (!layer || layer->GetKind() != ApplicationLayerKind::Modbus4123)
        return nullptr;
    return static_cast<zvkTModbusApplicationLayerDevice4123 *>(layer);
}

zvkTModbusApplicationLayerDevice4123 *CurrentKX4123Layer()
{
    zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    return device ? AsKX4123Layer(device->GetApplicationLayer()) : nullptr;
}

zvkTModbusApplicationLayerDevice4123 *CurrentKX4123LayerOrTell()
{
    return LayerOrTell(GlobalDeviceManager);
}

zvkTModbusApplicationLayerDevice4123 *KX4123DeviceCopy::Refresh()
{
    GlobalDeviceManager.CopyTo(copy_);
    return LayerOrTell(copy_);
}
