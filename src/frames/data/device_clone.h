#pragma once

// The copy of a listed device that a configuration command works through,
// so that the command's exchanges leave the listed device's state alone.

#include <memory>

class zvkTDevice;

// A copy of the device at this index of GlobalDeviceManager that has an
// application layer; null for an index without a device or a copy without
// a layer.
std::unique_ptr<zvkTDevice> CloneDeviceWithLayer(int deviceIndex);
