/*
 * Turns a logged frame into one text line: the UTC time of day to the millisecond, where the frame
 * was seen, its direction, and each byte as two uppercase hex digits.
 */
#include "devsim/frame_log.h"

#include <cstdio>
#include <ctime>

namespace devsim {

std::string FormatLoggedFrame(const LoggedFrame &frame)
{
    using namespace std::chrono;
    const auto sinceEpoch = frame.At.time_since_epoch();
    const std::time_t seconds = duration_cast<std::chrono::seconds>(sinceEpoch).count();
    const auto ms = duration_cast<milliseconds>(sinceEpoch).count() % 1000;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(ms));
    std::string text = std::string(stamp) + " " + frame.Where + (frame.Sent ? " ->" : " <-");
    // Three characters per byte plus the terminating null.
    char hex[4];
    for (std::uint8_t b : frame.Bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        text += hex;
    }
    return text;
}

} // namespace devsim
