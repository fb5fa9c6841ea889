/*
 * Converts device times between the 7-byte CP56Time2a layout, SYSTEMTIME and a count of seconds
 * since 2000, and turns times into text. DecodeDeviceTime and EncodeDeviceTime pass a valid time
 * through Normalise. Normalise converts it to seconds and back, so fields past their range roll
 * over and the day of week is recomputed. The raw byte converters and DeviceTimeToShortText skip
 * that step and copy fields as they stand. The text routines check day, month and day of week
 * themselves, and print kIncorrectDateText instead of an impossible date.
 */
#include "common/time_routines.h"

#include <algorithm>
#include <cmath>

#include "platform/number_format.h"

namespace {

// Days before the first of each month in a common year, and the year's length.
constexpr uint32_t kCumulativeDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Index 0 is the year 2000, so index 24 (2024) is a leap year and index 1 (2001) is not.
bool IsLeapYearIndex(uint32_t yearsSince2000)
{
    return yearsSince2000 % 4 == 0;
}

// The day has no upper bound here: 30 February passes, and a round trip through seconds turns it
// into 1 or 2 March.
bool HasValidDate(const SYSTEMTIME &t)
{
    return t.wYear >= 2000 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1;
}

// The time through seconds since 2000 and back, milliseconds kept.
bool Normalise(const SYSTEMTIME &in, SYSTEMTIME &out)
{
    if (!HasValidDate(in))
        return false;
    // The round trip rolls fields over, e.g. hour 24 on 5 March becomes 00:00 on 6 March.
    // Seconds2000ToSystemTime zeroes the milliseconds, so they are copied back afterwards.
    Seconds2000ToSystemTime(SystemTimeToSeconds2000(in), out);
    out.wMilliseconds = in.wMilliseconds;
    return true;
}

} // namespace

bool Cp56Time2aToSystemTime(SYSTEMTIME &time, Cp56Time2aBytes bytes)
{
    // The first two bytes hold seconds times 1000 plus milliseconds, little-endian; e.g. 59999
    // gives 59 s 999 ms. Values above 59999 leave wSecond at 60 to 65 here, because nothing is
    // checked.
    const unsigned ms = bytes[0] | (unsigned{bytes[1]} << 8);
    time.wMilliseconds = static_cast<uint16_t>(ms % 1000);
    time.wSecond = static_cast<uint16_t>(ms / 1000);
    time.wMinute = bytes[2] & 0x3F;
    time.wHour = bytes[3] & 0x1F;
    time.wDay = bytes[4] & 0x1F;
    // The top three bits of the day byte are the day of week; devices that keep none send 0.
    time.wDayOfWeek = static_cast<uint16_t>(bytes[4] >> 5);
    time.wMonth = bytes[5] & 0x0F;
    // Only seven bits of year are kept, so years 2000 to 2127 can be decoded.
    time.wYear = static_cast<uint16_t>((bytes[6] & 0x7F) + 2000);
    return true;
}

bool SystemTimeToCp56Time2a(Cp56Time2aOut bytes, const SYSTEMTIME &time)
{
    // A year before 2000 would give a negative year byte, so nothing is written at all.
    if (time.wYear < 2000)
        return false;
    // The count is kept to 16 bits, the width of the field it fills.
    const unsigned ms = (unsigned{time.wSecond} * 1000u + time.wMilliseconds) & 0xFFFFu;
    bytes[0] = static_cast<uint8_t>(ms & 0xFF);
    bytes[1] = static_cast<uint8_t>(ms >> 8);
    bytes[2] = static_cast<uint8_t>(time.wMinute & 0x3F);
    bytes[3] = static_cast<uint8_t>(time.wHour & 0x1F);
    bytes[4] = static_cast<uint8_t>((time.wDay & 0x1F) | ((time.wDayOfWeek & 0x07) << 5));
    bytes[5] = static_cast<uint8_t>(time.wMonth & 0x0F);
    // The year is stored modulo 128 from 2000, so 2128 would be written as year 0.
    bytes[6] = static_cast<uint8_t>((time.wYear - 2000) & 0x7F);
    return true;
}

uint32_t SystemTimeToSeconds2000(const SYSTEMTIME &time)
{
    // The month indexes the day table; a device may send any month number.
    if (!HasValidDate(time))
        return kInvalidSeconds2000;
    // Worked example, 1 March 2004: years 4, days 0, plus 1 for the leap February, plus 59 for
    // January and February, plus 1460 + 1 for 2000 to 2003, gives day 1521.
    const uint32_t years = time.wYear - 2000u;
    uint32_t days = time.wDay - 1u;
    if (IsLeapYearIndex(years) && time.wMonth > 2)
        days += 1;
    days += kCumulativeDays[time.wMonth - 1];
    // (years + 3) / 4 counts the leap years among 2000 .. 2000 + years - 1: 0 for years 0, 1 for
    // years 1 to 4, 2 for years 5.
    days += 365u * years + (years + 3) / 4; // leap days of the years before
    // The product for days grows past 2^32 after about 136 years, which is where the count wraps.
    return time.wSecond + 60u * time.wMinute + 3600u * time.wHour + 86400u * days;
}

void Seconds2000ToSystemTime(uint32_t seconds, SYSTEMTIME &time)
{
    time.wSecond = static_cast<uint16_t>(seconds % 60);
    time.wMinute = static_cast<uint16_t>((seconds / 60) % 60);
    time.wHour = static_cast<uint16_t>((seconds / 3600) % 24);
    const uint32_t days = seconds / 86400;

    uint32_t yearIndex = 0;
    uint32_t firstDay = 0;
    // A 32-bit count spans at most about 136 years, so the loop always breaks before its 200-year
    // cap.
    for (; yearIndex < 200; ++yearIndex) {
        const uint32_t length = IsLeapYearIndex(yearIndex) ? 366 : 365;
        if (days < firstDay + length)
            break;
        firstDay += length;
    }
    const bool leap = IsLeapYearIndex(yearIndex);
    const uint32_t dayOfYear = days - firstDay;
    time.wYear = static_cast<uint16_t>(2000 + yearIndex);

    // In a leap year, day of year 59 (31 + 28 days before it) is the extra day.
    if (leap && dayOfYear == 59) { // 29 February
        time.wMonth = 2;
        time.wDay = 29;
    } else {
        // Days after 29 February are shifted back by one so that the common-year table applies,
        // e.g. leap day of year 60 becomes d 59.
        const uint32_t d = dayOfYear - (leap && dayOfYear >= 60 ? 1 : 0);
        unsigned month = 1;
        // The month is the last one whose first day is at or before d; d 59 stops at month 3,
        // giving day 59 - 59 + 1 = 1, i.e. 1 March.
        while (month < 12 && d >= kCumulativeDays[month])
            ++month;
        time.wMonth = static_cast<uint16_t>(month);
        time.wDay = static_cast<uint16_t>(d - kCumulativeDays[month - 1] + 1);
    }
    // Day 0, 1 January 2000, was a Saturday: (0 + 5) % 7 + 1 = 6, Saturday in the 1 = Monday
    // numbering.
    time.wDayOfWeek = static_cast<uint16_t>((days + 5) % 7 + 1);
    time.wMilliseconds = 0;
}

bool DecodeDeviceTime(Cp56Time2aBytes bytes, SYSTEMTIME &time)
{
    SYSTEMTIME raw;
    Cp56Time2aToSystemTime(raw, bytes);
    // An invalid date is handed back as decoded, so the caller can still show it; the date texts
    // then print kIncorrectDateText.
    if (!HasValidDate(raw)) {
        time = raw;
        return false;
    }
    return Normalise(raw, time);
}

bool EncodeDeviceTime(Cp56Time2aOut bytes, const SYSTEMTIME &time)
{
    SYSTEMTIME normalised;
    // Normalising first makes the encoded bytes match the rolled-over time, including a recomputed
    // day of week.
    if (!Normalise(time, normalised))
        return false;
    return SystemTimeToCp56Time2a(bytes, normalised);
}

double SystemTimeDifference(const SYSTEMTIME &a, const SYSTEMTIME &b)
{
    // Milliseconds are added as fractions, e.g. a 10:00:00.900 and b 10:00:01.100 give 0.2.
    const double sa = SystemTimeToSeconds2000(a) + a.wMilliseconds * 0.001;
    const double sb = SystemTimeToSeconds2000(b) + b.wMilliseconds * 0.001;
    return sb - sa;
}

void FormatTime(const SYSTEMTIME &time, std::string &text)
{
    // %.2d pads to at least two digits and %.3d to three, e.g. 9:05:07.040.
    text = platform::FormatPrintf("%.2d:%.2d:%.2d.%.3d", int{time.wHour}, int{time.wMinute},
                                  int{time.wSecond}, int{time.wMilliseconds});
}

namespace {

// The day and month a date text can show; the long form also needs a day of
// week it can name.
bool HasShowableDayAndMonth(const SYSTEMTIME &time)
{
    return time.wMonth >= 1 && time.wMonth <= 12 && time.wDay >= 1 && time.wDay <= 31;
}

} // namespace

void FormatLongDate(const SYSTEMTIME &time, std::string &text)
{
    // The long text names the day of week, so a day of week of 0 or above 7 is refused here,
    // unlike in the short text.
    if (time.wDayOfWeek == 0 || time.wDayOfWeek > 7 || !HasShowableDayAndMonth(time)) {
        text = kIncorrectDateText;
        return;
    }
    text = platform::FormatPrintf("%.2d %s %d года, %s", int{time.wDay}, MonthNameGenitive(time.wMonth),
                                  int{time.wYear}, DayOfWeekName(time.wDayOfWeek));
}

bool FormatShortDateTime(const SYSTEMTIME &time, std::string &text)
{
    std::string clock;
    FormatTime(time, clock);
    // An impossible day or month from a device is not printed as if it were
    // a date ("15/13/2021"): the short text says so as the long one does.
    // The day of week is not part of the short text, and devices that do
    // not keep one send 0, so it is not checked here.
    const std::string date = HasShowableDayAndMonth(time)
                                 ? platform::FormatPrintf("%.2d/%d/%d", int{time.wDay}, int{time.wMonth},
                                                          int{time.wYear})
                                 : std::string(kIncorrectDateText);
    // Three blanks separate date and clock, the same as in FormatLongDateTime.
    text = date + "   " + clock;
    return true;
}

bool FormatLongDateTime(const SYSTEMTIME &time, std::string &text)
{
    std::string date;
    std::string clock;
    FormatLongDate(time, date);
    FormatTime(time, clock);
    text = date + "   " + clock;
    return true;
}

bool DeviceTimeToShortText(Cp56Time2aBytes bytes, std::string &text)
{
    SYSTEMTIME time;
    // Fields are used exactly as decoded, so an hour of 24 or a second of 60 is printed as it
    // stands.
    Cp56Time2aToSystemTime(time, bytes);
    return FormatShortDateTime(time, text);
}

bool DeviceTimeBytesToText(const std::vector<uint8_t> &bytes, std::string &text)
{
    // Fewer than seven bytes cannot hold a CP56Time2a, so the text is emptied to avoid leaving
    // stale content.
    if (bytes.size() < kCp56Time2aSize) {
        text.clear();
        return false;
    }
    // Bytes past the seventh are ignored.
    return DeviceTimeToShortText(Cp56Time2aBytes(bytes.data(), kCp56Time2aSize), text);
}

void Cp24Time2aToText(Cp24Time2aBytes bytes, std::string &text)
{
    // The same millisecond field as in CP56Time2a; e.g. minute 7 and 12345 append "7:12:345", with
    // no zero padding.
    const unsigned ms = bytes[0] | (unsigned{bytes[1]} << 8);
    text += std::to_string(bytes[2] & 0x3F) + ':' + std::to_string(ms / 1000) + ':' +
            std::to_string(ms % 1000);
}

void FormatFixed(double value, std::string &text, int decimals)
{
    // Zero and NaN both give "0.0" whatever the number of decimals.
    if (value == 0.0 || std::isnan(value)) {
        text = "0.0";
        return;
    }
    text = platform::FormatFixed(value, decimals, true);
}
