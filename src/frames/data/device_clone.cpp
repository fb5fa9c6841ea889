/*
 * Copies devices of GlobalDeviceManager into a snapshot manager, index for index. A flag vector
 * marks the listed indexes, and each position then gets a layered copy or null.
 */
#include "frames/data/device_clone.h"

#include "devices/core/device.h"
#include "devices/core/device_manager.h"

#include <algorithm>

std::unique_ptr<zvkTDevice> CloneDeviceWithLayer(int deviceIndex)
{
    zvkTDevice *device = GlobalDeviceManager.GetDevice(deviceIndex);
    if (!device)
        return nullptr;
    std::unique_ptr<zvkTDevice> clone = device->Clone();
    if (!clone || !clone->GetApplicationLayer())
        return nullptr;
    return clone;
}

void CopyListedDevices(const std::vector<int> &indexes, zvkTDeviceManager &snapshot)
{
    snapshot.Clear();
    const int count = GlobalDeviceManager.GetCount();
    // Indexes out of range are skipped, and a repeated index sets the same flag again. A negative
    // count gives an empty flag vector, so nothing is appended.
    std::vector<bool> wanted(static_cast<std::size_t>(std::max(count, 0)), false);
    for (const int index : indexes)
        if (index >= 0 && index < count)
            wanted[static_cast<std::size_t>(index)] = true;
    for (int index = 0; index < count; ++index)
        snapshot.Append(wanted[static_cast<std::size_t>(index)] ? CloneDeviceWithLayer(index) : nullptr);
}
