#pragma once

// Personalities of the device models that speak Modbus: what each model says
// when identified and the sizes of the data blocks it serves. The sizes are the
// models' own, written down here as plain numbers, so that the simulator keeps
// the devices' view of their registers apart from the program's descriptions.

#include "devsim/device.h"
#include "devsim/model_blocks.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace devsim {

struct Personality
{
    const char *Name;        // model, and the firmware range where it matters
    std::uint16_t DeviceCode;
    std::uint16_t Firmware;  // a firmware version of the range
    const char *Revision;    // identification object 2 as the device sends it
    ModelBlocks Blocks;
};

// Every Modbus model, the RV7702-AM once per firmware range.
std::span<const Personality> AllPersonalities();

// The personality of a device code and firmware version; none for a code
// that no model has.
std::optional<Personality> FindPersonality(std::uint16_t deviceCode, std::uint16_t firmware);

// A device configuration for the personality at an address and speed.
DeviceConfig ConfigOf(const Personality &personality, std::uint8_t address = 1, std::uint32_t baud = 9600);

// Gives the device the model's identification texts and data blocks, and
// a meter plausible measurements in them: about 230 V and 5 A per phase,
// 50 Hz, power factor 0.866 (a test presets what it needs on top).
void ApplyPersonality(SimulatedDevice &device, const Personality &personality);
// The personality of the device's own code and firmware, when it has one;
// false, device unchanged, otherwise.
bool ApplyPersonality(SimulatedDevice &device);

} // namespace devsim
