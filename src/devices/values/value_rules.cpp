/*
 * Maps a data type id to the rule that decides how its value is scaled and shown, and gives each
 * fixed-point rule its decimal count. The ids sit in a constant table of inclusive ranges.
 * FindValueRule scans that table in order, and ValueRuleDecimals answers from the rule alone, so a
 * caller asks for the rule first and then for its decimals. An id in no range gets None, which
 * leaves the caller to handle it another way; the value texts, for example, test the TU and TS
 * state banks after the rule lookup.
 */
#include "devices/values/value_rules.h"

#include <algorithm>
#include <iterator>

namespace {

// One inclusive span of ids sharing a rule. A single id is written with First equal to Last, as in
// {45, 45}.
struct TValueRuleRange
{
    // Lowest id of the span; it matches.
    std::uint32_t First;
    // Highest id of the span; it matches too, so {1, 3} covers ids 1, 2 and 3.
    std::uint32_t Last;
    // The rule that every id from First to Last gets.
    TValueRule Rule;
};

// Ids 3xxx are the latched ("fixed") copies of the ids below 3000. No two
// ranges overlap.
constexpr TValueRuleRange kValueRuleRanges[] = {
    // phase currents
    {1, 3, TValueRule::Current},
    {19, 21, TValueRule::Current},
    {3301, 3303, TValueRule::Current},
    {3319, 3321, TValueRule::Current},
    // phase voltages
    {4, 6, TValueRule::Voltage},
    {22, 24, TValueRule::Voltage},
    {3304, 3306, TValueRule::Voltage},
    {3322, 3324, TValueRule::Voltage},
    // sum powers
    {7, 7, TValueRule::SumPower},
    {11, 11, TValueRule::SumPower},
    {15, 15, TValueRule::SumPower},
    {25, 25, TValueRule::SumPower},
    {29, 29, TValueRule::SumPower},
    {33, 33, TValueRule::SumPower},
    {3307, 3307, TValueRule::SumPower},
    {3311, 3311, TValueRule::SumPower},
    {3315, 3315, TValueRule::SumPower},
    {3325, 3325, TValueRule::SumPower},
    {3329, 3329, TValueRule::SumPower},
    {3333, 3333, TValueRule::SumPower},
    // phase powers
    {8, 10, TValueRule::Power},
    {12, 14, TValueRule::Power},
    {16, 18, TValueRule::Power},
    {26, 28, TValueRule::Power},
    {30, 32, TValueRule::Power},
    {34, 36, TValueRule::Power},
    {3308, 3310, TValueRule::Power},
    {3312, 3314, TValueRule::Power},
    {3316, 3318, TValueRule::Power},
    {3326, 3328, TValueRule::Power},
    {3330, 3332, TValueRule::Power},
    {3334, 3336, TValueRule::Power},
    // sum powers in watts
    {120, 125, TValueRule::TotalPower},
    // frequency
    {45, 45, TValueRule::Frequency},
    {3337, 3337, TValueRule::Frequency},
    // energies
    {46, 49, TValueRule::Energy},
    {3346, 3349, TValueRule::Energy},
    // temperature
    {50, 50, TValueRule::Temperature},
    {3350, 3350, TValueRule::Temperature},
    // linear, zero-sequence and average voltages
    {57, 60, TValueRule::LinearVoltage},
    {62, 62, TValueRule::LinearVoltage},
    {64, 67, TValueRule::LinearVoltage},
    {69, 69, TValueRule::LinearVoltage},
    {3351, 3354, TValueRule::LinearVoltage},
    {3366, 3366, TValueRule::LinearVoltage},
    {3368, 3371, TValueRule::LinearVoltage},
    {3373, 3373, TValueRule::LinearVoltage},
    // zero-sequence and average currents
    {61, 61, TValueRule::SequenceCurrent},
    {63, 63, TValueRule::SequenceCurrent},
    {68, 68, TValueRule::SequenceCurrent},
    {70, 70, TValueRule::SequenceCurrent},
    {3355, 3355, TValueRule::SequenceCurrent},
    {3367, 3367, TValueRule::SequenceCurrent},
    {3372, 3372, TValueRule::SequenceCurrent},
    {3374, 3374, TValueRule::SequenceCurrent},
    // precise currents
    {201, 203, TValueRule::PreciseCurrent},
    {219, 221, TValueRule::PreciseCurrent},
    {241, 241, TValueRule::PreciseCurrent},
    {245, 245, TValueRule::PreciseCurrent},
    {3201, 3203, TValueRule::PreciseCurrent},
    {3219, 3221, TValueRule::PreciseCurrent},
    {3241, 3241, TValueRule::PreciseCurrent},
    {3246, 3246, TValueRule::PreciseCurrent},
    // precise voltages
    {204, 206, TValueRule::PreciseVoltage},
    {222, 224, TValueRule::PreciseVoltage},
    {237, 240, TValueRule::PreciseVoltage},
    {242, 244, TValueRule::PreciseVoltage},
    {258, 258, TValueRule::PreciseVoltage},
    {3204, 3206, TValueRule::PreciseVoltage},
    {3222, 3224, TValueRule::PreciseVoltage},
    {3237, 3240, TValueRule::PreciseVoltage},
    {3242, 3245, TValueRule::PreciseVoltage},
    // precise powers
    {208, 210, TValueRule::PrecisePower},
    {212, 214, TValueRule::PrecisePower},
    {216, 218, TValueRule::PrecisePower},
    {226, 228, TValueRule::PrecisePower},
    {230, 232, TValueRule::PrecisePower},
    {234, 236, TValueRule::PrecisePower},
    {3208, 3210, TValueRule::PrecisePower},
    {3212, 3214, TValueRule::PrecisePower},
    {3216, 3218, TValueRule::PrecisePower},
    {3226, 3228, TValueRule::PrecisePower},
    {3230, 3232, TValueRule::PrecisePower},
    {3234, 3236, TValueRule::PrecisePower},
    // angles and cos phi
    {246, 251, TValueRule::Angle},
    {252, 255, TValueRule::CosPhi},
    // device state bits
    {71, 81, TValueRule::StateBit},
    {108, 114, TValueRule::StateBit},
    {116, 116, TValueRule::StateBit},
    {119, 119, TValueRule::StateBit},
    // counters 1 to 8 and the TC counters
    {82, 89, TValueRule::Counter},
    {3375, 3382, TValueRule::Counter},
    {105, 106, TValueRule::Counter},
    {3397, 3398, TValueRule::Counter},
    // contact bounce durations
    {95, 102, TValueRule::BounceDuration},
    {3388, 3395, TValueRule::BounceDuration},
    // input changes and the TU latch
    {90, 91, TValueRule::HexByte},
    {103, 103, TValueRule::HexByte},
    {117, 117, TValueRule::HexByte},
    {3383, 3384, TValueRule::HexByte},
    {3396, 3396, TValueRule::HexByte},
    {3400, 3400, TValueRule::HexByte},
    // active setpoints
    {107, 107, TValueRule::HexWord},
    {3399, 3399, TValueRule::HexWord},
    // device time, last power-on and power-off times
    {92, 94, TValueRule::DateTime},
    {126, 126, TValueRule::DateTime},
    {3385, 3387, TValueRule::DateTime},
    // two-position TU and TS
    {1900, 1901, TValueRule::BitPair},
    {1920, 1923, TValueRule::BitPair},
    // TU, TS and setpoint states over IEC 60870-5-101
    {5000, 5003, TValueRule::BitValue},
    {5100, 5107, TValueRule::BitValue},
    {5200, 5215, TValueRule::BitValue},
};

} // namespace

// A linear scan of the whole table on each call, with no cache. If two ranges ever overlapped, the
// one listed first would win, because find_if stops at the first match.
TValueRule FindValueRule(std::uint32_t typeId)
{
    // Example: id 3302 lies in {3301, 3303} and gives Current, and id 1550 lies in no range and
    // gives None.
    const auto *found = std::find_if(std::begin(kValueRuleRanges), std::end(kValueRuleRanges),
                                     [typeId](const TValueRuleRange &r) { return typeId >= r.First && typeId <= r.Last; });
    // None is returned only when the scan ran off the end without a match.
    return found == std::end(kValueRuleRanges) ? TValueRule::None : found->Rule;
}

int ValueRuleDecimals(TValueRule rule)
{
    // Rules that are not listed here fall to the default case, so a new fixed-point rule needs its
    // own case here or it reads as having no fixed-point text.
    switch (rule) {
    case TValueRule::Current:
    case TValueRule::Frequency:
    case TValueRule::Energy:
    case TValueRule::Temperature:
    case TValueRule::SequenceCurrent:
        // 3 decimals: for Current this shows every step of its 0.001 scale, so raw 1234 prints as
        // 1.234.
        return 3;
    case TValueRule::Voltage:
    case TValueRule::Power:
    case TValueRule::TotalPower:
    case TValueRule::LinearVoltage:
        // 1 decimal, which matches the 0.1 scale of Voltage, Power and LinearVoltage.
        return 1;
    case TValueRule::SumPower:
    case TValueRule::PreciseVoltage:
    case TValueRule::PrecisePower:
    case TValueRule::Angle:
        // 2 decimals, which matches the 0.01 scale of SumPower, PreciseVoltage and PrecisePower.
        return 2;
    case TValueRule::PreciseCurrent:
        // 4 decimals, because PreciseCurrent is scaled by 0.0001: raw 12345 prints as 1.2345.
        return 4;
    default:
        // -1 is returned for None, CosPhi and every text rule. FormatValueAsText passes decimals
        // to FixedText only for rules that have a count.
        return -1;
    }
}
