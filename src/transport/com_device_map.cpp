#include "transport/com_device_map.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "platform/serial_port.h"

#include <atomic>
#include <filesystem>
#include <set>

namespace {

std::atomic<SerialDeviceLister> g_lister{nullptr};

// The device file a path ends at; the path itself when it does not resolve
// (a device unplugged since, or a terminal that is gone).
std::string DeviceIdentity(const std::string &path)
{
    std::error_code ec;
    const auto target = std::filesystem::canonical(path, ec);
    return ec ? path : target.string();
}

// The port number a key names; 0 for a key that is not a plain number.
int PortNumberOfKey(const std::string &key)
{
    if (key.empty() || key.size() > 4 || key.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoi(key);
}

} // namespace

std::string ComDevicePath(int portNumber)
{
    return GetMainRegistry()->ReadString(kComDevicesSection, std::to_string(portNumber), "");
}

void UpdateComDevices()
{
    const SerialDeviceLister lister = g_lister.load();
    const auto devices = lister ? lister() : platform::ListSerialDevices();
    if (devices.empty())
        return;
    platform::SettingsFile *store = GetMainRegistry();
    std::set<int> taken;
    std::set<std::string> listed;
    for (const auto &[key, path] : store->ReadSectionValues(kComDevicesSection)) {
        if (const int number = PortNumberOfKey(key))
            taken.insert(number);
        if (!path.empty()) {
            listed.insert(path);
            listed.insert(DeviceIdentity(path));
        }
    }
    int number = 1;
    for (const auto &path : devices) {
        if (listed.count(path) || listed.count(DeviceIdentity(path)))
            continue;
        while (taken.count(number))
            ++number;
        if (number > Settings::ComPortCount)
            break;
        store->WriteString(kComDevicesSection, std::to_string(number), path);
        taken.insert(number);
        listed.insert(path);
        listed.insert(DeviceIdentity(path));
    }
}

SerialDeviceLister SetSerialDeviceLister(SerialDeviceLister lister)
{
    return g_lister.exchange(lister);
}
