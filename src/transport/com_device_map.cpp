#include "transport/com_device_map.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "platform/serial_port.h"

std::string ComDevicePath(int portNumber)
{
    platform::SettingsFile *store = GetMainRegistry();
    if (!store->SectionExists(kComDevicesSection))
        FillComDevices();
    return store->ReadString(kComDevicesSection, std::to_string(portNumber), "");
}

void FillComDevices()
{
    platform::SettingsFile *store = GetMainRegistry();
    const auto devices = platform::ListSerialDevices();
    if (devices.empty()) {
        // An empty section still records that the scan was made.
        store->WriteString(kComDevicesSection, "0", "");
        store->DeleteKey(kComDevicesSection, "0");
        return;
    }
    int number = 1;
    for (const auto &path : devices) {
        if (number > Settings::ComPortCount)
            break;
        store->WriteString(kComDevicesSection, std::to_string(number++), path);
    }
}
