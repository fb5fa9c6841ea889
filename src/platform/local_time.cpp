#include "platform/local_time.h"

#include <ctime>

namespace platform {

SystemTime LocalTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    localtime_r(&now.tv_sec, &parts);
    SystemTime t;
    t.wYear = static_cast<std::uint16_t>(parts.tm_year + 1900);
    t.wMonth = static_cast<std::uint16_t>(parts.tm_mon + 1);
    t.wDayOfWeek = static_cast<std::uint16_t>(parts.tm_wday); // 0 = Sunday, as the record expects
    t.wDay = static_cast<std::uint16_t>(parts.tm_mday);
    t.wHour = static_cast<std::uint16_t>(parts.tm_hour);
    t.wMinute = static_cast<std::uint16_t>(parts.tm_min);
    // A leap second (60) is folded into 59 so the record stays a valid time.
    t.wSecond = static_cast<std::uint16_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
    t.wMilliseconds = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
    return t;
}

} // namespace platform
