#pragma once

// How the KX4123 frame reaches its device: the KX4123 layer of the current
// device, either the listed device itself or the copy of it in a private
// copy of the device list. A device of code 4123 reached another way (over
// IEC 60870-5-101, or with a plain Modbus layer) has none of the module's
// registers, so every command refuses it with the wrong-layer message of the
// model frames instead of sending the module's requests to a device that
// does not know them.

#include "devices/core/device_manager.h"

class zvkTApplicationLayer;
class zvkTModbusApplicationLayerDevice4123;

// The layer as the module's own; null for any other kind of layer (or none).
zvkTModbusApplicationLayerDevice4123 *AsKX4123Layer(zvkTApplicationLayer *layer);

// The module layer of the listed device at CurrentDevice; null when there
// is none or it is no module layer.
zvkTModbusApplicationLayerDevice4123 *CurrentKX4123Layer();

// As CurrentKX4123Layer, but a listed device that is no module is told to
// the user. Without a current device nothing is shown.
zvkTModbusApplicationLayerDevice4123 *CurrentKX4123LayerOrTell();

// A private copy of the device list, refreshed by every command that works
// on a copy, so that the command's exchanges never share a device object
// with a reader.
class KX4123DeviceCopy
{
public:
    // Copies GlobalDeviceManager afresh and gives the module layer of the
    // copy of the current device, or null (told as CurrentKX4123LayerOrTell).
    zvkTModbusApplicationLayerDevice4123 *Refresh();

private:
    zvkTDeviceManager copy_;
};
