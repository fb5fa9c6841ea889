#pragma once

// The channels of a profile record, one per bit of the type mask: the column
// caption, the label the profile frames list, the field's size and how its
// raw value becomes a number.

#include "devices/journals/profiles_config.h"

#include <array>
#include <cstdint>

enum class ProfileConversion {
    Current,   // unsigned 16 bits, x 0.001
    Voltage,   // unsigned 16 bits, x 0.1
    Power,     // signed 16 bits, x 0.1
    SumPower,  // signed 32 bits, x 0.01
    Frequency, // unsigned 16 bits, the model's frequency rule
    States,    // two state bytes, text only
};

struct ProfileChannel
{
    const char *Caption;
    const char *Label;
    std::int32_t Size;
    ProfileConversion Conversion;
    int Decimals;
};

extern const std::array<ProfileChannel, kProfileChannelCount> kProfileChannels;
// The captions of the time column and of the incompleteness byte.
extern const char *const kProfileTimeCaption;
extern const char *const kProfileIncompletenessCaption;
