#include "frames/data/device_clone.h"

#include "devices/core/device.h"
#include "devices/core/device_manager.h"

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
