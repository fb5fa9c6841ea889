#pragma once

// The daylight-saving rules of the computer's time zone (the zone named by TZ,
// else the system's), read from the zone's transitions of the current year.

#include <cstdint>

namespace platform {

// One yearly transition: month 1-12, week of the month 1-5 (5 = the last
// week), local hour before the change. All zero: no transition.
struct DaylightTransition
{
    std::uint32_t Month = 0;
    std::uint32_t Week = 0;
    std::uint32_t Hour = 0;
};

struct DaylightRules
{
    DaylightTransition Summer; // to daylight time
    DaylightTransition Winter; // back to standard time
};

// Zeros for a zone without daylight saving.
DaylightRules LocalDaylightRules();

} // namespace platform
