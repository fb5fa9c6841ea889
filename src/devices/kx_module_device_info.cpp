/*
 * Gives the seven device-information rows of the KX4123 and KX4136 from their own caption table
 * and the identification values the layer holds. Each function clears its output first, so a
 * rejected row leaves it empty. Checksums are formatted here, not by the layer.
 */
#include "devices/kx_module_device_info.h"

#include "devices/application_layer.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<const char *, KX_MODULE_DEVICE_INFO_ROWS> kCaptions = {
    "Название устройства", "Серийный номер", "Програмная версия", "Аппаратная версия",
    "Код устройства",      "КС всей программы", "КС метрологической части",
};

std::string Checksum(std::uint64_t value)
{
    char text[20];
    // Only the low 32 bits are kept, as eight upper-case hex digits: 0x1BCDEF012 gives "BCDEF012"
    // and 0x1F gives "0000001F".
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value & 0xFFFFFFFFu));
    return text;
}

} // namespace

bool KXModuleDeviceInfoCaption(int row, std::string &caption)
{
    // Cleared before the range check, so a false return always comes with an empty caption.
    caption.clear();
    if (row < 0 || row >= KX_MODULE_DEVICE_INFO_ROWS)
        return false;
    caption = kCaptions[static_cast<std::size_t>(row)];
    return true;
}

bool KXModuleDeviceInfoValue(const zvkTApplicationLayer &layer, int row, std::string &value)
{
    // Cleared before the switch: a row outside 0 to 6 returns false with value empty.
    value.clear();
    switch (row) {
    // GetModelName fills the value that was just cleared.
    case 0: layer.GetModelName(value); return true;
    case 1: value = std::to_string(layer.GetSerialNumber()); return true;
    case 2: value = std::to_string(layer.GetFirmwareVersion()); return true;
    case 3: value = std::to_string(layer.GetHardwareVersion()); return true;
    case 4: value = std::to_string(layer.GetDeviceCode()); return true;
    case 5: value = Checksum(layer.GetProgramChecksum()); return true;
    case 6: value = Checksum(layer.GetMetrologyChecksum()); return true;
    default: return false;
    }
}
