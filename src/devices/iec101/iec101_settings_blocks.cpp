// The settings block over IEC 60870-5-101: the same format-2 block as over
// Modbus, bytes as laid out, sent and read as 4-byte parameters, two per
// item: setpoint item i at 2144 + 2i and 2145 + 2i, TU item j at 2192 + 2j
// and 2193 + 2j.

#include "devices/iec101/iec101_application_layer.h"

#include "devices/values/settings_blocks.h"
#include "transport/iec101_protocol.h"

#include <algorithm>
#include <span>

namespace {

constexpr std::uint16_t kFirstSetpointParameter = 2144;
constexpr std::uint16_t kFirstTUParameter = 2192;
constexpr std::size_t kParameterSize = 4;
constexpr std::size_t kParametersPerItem = kSettingsItemSize / kParameterSize;

// The parameter addresses in block order.
std::vector<std::uint16_t> SettingsParameters(std::size_t settingCount, std::size_t tuCount)
{
    std::vector<std::uint16_t> addresses;
    for (std::size_t i = 0; i < settingCount * kParametersPerItem; ++i)
        addresses.push_back(static_cast<std::uint16_t>(kFirstSetpointParameter + i));
    for (std::size_t j = 0; j < tuCount * kParametersPerItem; ++j)
        addresses.push_back(static_cast<std::uint16_t>(kFirstTUParameter + j));
    return addresses;
}

} // namespace

bool zvkTProtocol101ApplicationLayer::WriteSettingsFormat2(const std::vector<TSetting> &settings,
                                                           const std::vector<TTU> &tus, DevicePassword)
{
    std::size_t settingCount = 0;
    std::size_t tuCount = 0;
    if (!SettingsFormat2Counts(settings, tus, settingCount, tuCount) || Link() == nullptr)
        return false;
    std::vector<std::uint8_t> block(kSettingsItemSize * (settingCount + tuCount), 0);
    PackSettingsFormat2(settings, tus, block.data(), settingCount, tuCount);
    const std::vector<std::uint16_t> addresses = SettingsParameters(settingCount, tuCount);
    for (std::size_t k = 0; k < addresses.size(); ++k) {
        // The parameters before a failed one stay written: the device keeps
        // each as it comes.
        if (!WriteBitstringParameter(addresses[k], std::span(block).subspan(kParameterSize * k, kParameterSize)))
            return false;
    }
    return true;
}

bool zvkTProtocol101ApplicationLayer::ReadSettingsFormat2(std::vector<TSetting> &settings, std::vector<TTU> &tus)
{
    std::size_t settingCount = 0;
    std::size_t tuCount = 0;
    if (!SettingsFormat2Counts(settings, tus, settingCount, tuCount))
        return false;
    std::vector<std::uint8_t> block(kSettingsItemSize * (settingCount + tuCount), 0);
    const std::vector<std::uint16_t> addresses = SettingsParameters(settingCount, tuCount);
    for (std::size_t k = 0; k < addresses.size(); ++k) {
        std::vector<std::uint8_t> value;
        // A failed read is reported, the records left as they were; a reply
        // of fewer than four bytes would shift every later field, and one
        // of more gives its first four.
        if (!ReadParameter(addresses[k], value) || value.size() < kParameterSize)
            return false;
        std::copy_n(value.begin(), kParameterSize, block.begin() + static_cast<std::ptrdiff_t>(kParameterSize * k));
    }
    UnpackSettingsFormat2(settings, tus, block.data(), settingCount, tuCount);
    return true;
}
