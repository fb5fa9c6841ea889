#pragma once

// The copy of a listed device that a configuration command works through,
// so that the command's exchanges leave the listed device's state alone.

#include <memory>
#include <vector>

class zvkTDevice;
class zvkTDeviceManager;

// A copy of the device at this index of GlobalDeviceManager that has an
// application layer; null for an index without a device or a copy without
// a layer.
std::unique_ptr<zvkTDevice> CloneDeviceWithLayer(int deviceIndex);

// Refills the snapshot with copies (CloneDeviceWithLayer) of the devices of
// GlobalDeviceManager at the indexes, each at its own index; every other
// place stays empty, so the snapshot's indexes match the list's without a
// copy of devices that nothing reads. User-interface thread.
void CopyListedDevices(const std::vector<int> &indexes, zvkTDeviceManager &snapshot);
