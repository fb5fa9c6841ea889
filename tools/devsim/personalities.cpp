#include "devsim/personalities.h"

#include <iterator>

namespace devsim {

namespace {

// Blocks: coils and discrete inputs in bits, holding and input registers in
// registers, status register. A block whose last element ends inside a
// register still occupies that whole register.
constexpr Personality kPersonalities[] = {
    {"RV7702-AM, firmware 30 and later", 5, 31, "31.2", {12, 16, 589, 858, true}},
    {"RV7702-AM, firmware 29", 5, 29, "29.99", {12, 16, 589, 854, true}},
    {"RV7702-AM, firmware 28", 5, 28, "28", {12, 16, 589, 850, true}},
    {"RV7702-AM, firmware 20 to 27", 5, 24, "24", {12, 16, 589, 850, true}},
    {"RV7702-AM, firmware before 20", 5, 17, "17", {12, 16, 589, 589, true}},
    {"RV7702-A, code 6", 6, 12, "12", {12, 16, 589, 850, true}},
    {"RV7702-A, code 4", 4, 30, "30", {12, 16, 586, 586, true}},
    {"RV7702-C", 18, 12, "12", {12, 16, 589, 850, true}},
    {"RV7702-B", 23, 10, "10", {0, 0, 0, 0, false}},
    {"TP90", 33, 12, "12", {12, 16, 589, 854, true}},
    {"KX4105", 4105, 1, "1.7", {8, 0, 0, 0, true}},
    {"KX4107", 4107, 3, "3", {0, 16, 552, 552, true}},
    {"KX4109", 4109, 3, "3", {8, 8, 0, 546, true}},
    {"KX4123", 4123, 2, "2", {0, 0, 0, 0, false}},
    {"KX4136", 4136, 2, "2", {0, 0, 0, 0, false}},
};

const Personality *Find(std::uint16_t code, std::uint16_t firmware)
{
    switch (code) {
    case 5:
        if (firmware >= 30)
            return &kPersonalities[0];
        if (firmware == 29)
            return &kPersonalities[1];
        if (firmware == 28)
            return &kPersonalities[2];
        if (firmware >= 20)
            return &kPersonalities[3];
        return &kPersonalities[4];
    case 4:
        // Before firmware 30 the RV7702-A of code 4 is served as a plain device.
        return firmware >= 30 ? &kPersonalities[6] : nullptr;
    case 4136:
        return firmware >= 2 ? &kPersonalities[14] : nullptr;
    default:
        break;
    }
    for (const Personality &p : kPersonalities)
        if (p.DeviceCode == code && code != 5 && code != 4)
            return &p;
    return nullptr;
}

} // namespace

std::span<const Personality> AllPersonalities()
{
    return {std::begin(kPersonalities), std::end(kPersonalities)};
}

std::optional<Personality> FindPersonality(std::uint16_t deviceCode, std::uint16_t firmware)
{
    const Personality *p = Find(deviceCode, firmware);
    return p ? std::optional<Personality>(*p) : std::nullopt;
}

DeviceConfig ConfigOf(const Personality &personality, std::uint8_t address, std::uint32_t baud)
{
    DeviceConfig config;
    config.Address = address;
    config.DeviceCode = personality.DeviceCode;
    config.Firmware = personality.Firmware;
    config.Baud = baud;
    return config;
}

namespace {

void ApplyModel(SimulatedDevice &device, const Personality &personality)
{
    device.SetIdentification(4, personality.Name);
    device.SetModelBlocks(personality.Blocks);
}

} // namespace

void ApplyPersonality(SimulatedDevice &device, const Personality &personality)
{
    device.SetIdentification(1, std::to_string(personality.DeviceCode));
    device.SetIdentification(2, personality.Revision);
    ApplyModel(device, personality);
}

bool ApplyPersonality(SimulatedDevice &device)
{
    // The device keeps the code and firmware texts of its own configuration.
    const Personality *p = Find(device.DeviceCode(), device.Firmware());
    if (!p)
        return false;
    ApplyModel(device, *p);
    return true;
}

} // namespace devsim
