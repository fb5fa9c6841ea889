#pragma once

#include <cstdint>

namespace platform {

// A broken-down local time with the field names and order the device-time code
// expects. wDayOfWeek follows the desktop numbering (0 = Sunday ... 6 = Saturday)
// when the time comes from LocalTimeNow; the device-time routines use 1 = Monday
// ... 7 = Sunday for times they compute themselves.
struct SystemTime
{
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;        // 1 to 12
    std::uint16_t wDayOfWeek = 0;
    std::uint16_t wDay = 0;          // 1 to 31
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;

    friend bool operator==(const SystemTime &, const SystemTime &) = default;
};

// The current local time (time zone and daylight saving of the process), 0 = Sunday.
SystemTime LocalTimeNow();

} // namespace platform

// The record under the name the device-time code uses.
using SYSTEMTIME = platform::SystemTime;
