/*
 * Checks the time routines: SYSTEMTIME to seconds counted from 2000-01-01 and back, the seven-byte
 * device time in both directions, and the date, time and number texts built from these. Make and
 * Cp56 build inputs by hand, so the expected values do not come from the code under test. The
 * century test checks every day of 2000 to 2099 against std::chrono, and the rest pin known
 * values, out-of-range fields and the refusal of impossible dates.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "common/time_routines.h"

namespace {

SYSTEMTIME Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0, int dow = 0)
{
    SYSTEMTIME t;
    t.wYear = static_cast<uint16_t>(y);
    t.wMonth = static_cast<uint16_t>(mo);
    t.wDay = static_cast<uint16_t>(d);
    t.wHour = static_cast<uint16_t>(h);
    t.wMinute = static_cast<uint16_t>(mi);
    t.wSecond = static_cast<uint16_t>(s);
    t.wMilliseconds = static_cast<uint16_t>(ms);
    t.wDayOfWeek = static_cast<uint16_t>(dow);
    return t;
}

// Byte order is milliseconds low then high, minute, hour, day in the low five bits with the day of
// week shifted up by five, month, then the year less 2000. For example, 12345 ms is 0x3039, which
// gives 0x39 and 0x30.
std::array<uint8_t, 7> Cp56(unsigned ms, unsigned minute, unsigned hour, unsigned day, unsigned dow,
                            unsigned month, unsigned year)
{
    return {static_cast<uint8_t>(ms & 0xFF), static_cast<uint8_t>(ms >> 8), static_cast<uint8_t>(minute),
            static_cast<uint8_t>(hour),      static_cast<uint8_t>(day | (dow << 5)),
            static_cast<uint8_t>(month),     static_cast<uint8_t>(year - 2000)};
}

} // namespace

// Every day from 2000 to 2099 against the standard calendar: seconds since
// 2000 both ways, the day of week, and the device-time encoding both ways.
TEST(TimeRoutines, EveryDayOfTheCenturyMatchesTheStandardCalendar)
{
    using namespace std::chrono;
    const sys_days epoch = year{2000} / January / 1;
    const sys_days end = year{2100} / January / 1;
    int n = 0;
    // Leap years from 2000 to 2096 number 25, so the run covers 36525 days, checked at the end.
    for (sys_days day = epoch; day < end; day += days{1}, ++n) {
        const year_month_day ymd{day};
        // Vary the clock so every field is exercised over the run.
        const int h = n % 24, mi = (n * 7) % 60, s = (n * 13) % 60, ms = (n * 37) % 1000;
        const SYSTEMTIME t = Make(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), h, mi, s, ms);
        const uint32_t expected =
            static_cast<uint32_t>((day - epoch).count()) * 86400u + h * 3600u + mi * 60u + s;
        ASSERT_EQ(SystemTimeToSeconds2000(t), expected) << int(ymd.year()) << '-' << unsigned(ymd.month())
                                                          << '-' << unsigned(ymd.day());

        SYSTEMTIME back;
        Seconds2000ToSystemTime(expected, back);
        // The day of week uses ISO numbering, Monday 1 to Sunday 7. The seconds round trip drops
        // milliseconds, so it expects 0 there, while the device bytes keep them.
        const unsigned isoDow = weekday{day}.iso_encoding(); // 1 = Monday ... 7 = Sunday
        ASSERT_EQ(back, Make(t.wYear, t.wMonth, t.wDay, h, mi, s, 0, isoDow)) << expected;

        std::array<uint8_t, 7> bytes{};
        ASSERT_TRUE(EncodeDeviceTime(bytes, t));
        SYSTEMTIME decoded;
        ASSERT_TRUE(DecodeDeviceTime(bytes, decoded));
        ASSERT_EQ(decoded, Make(t.wYear, t.wMonth, t.wDay, h, mi, s, ms, isoDow));
    }
    EXPECT_EQ(n, 36525);
}

TEST(TimeRoutines, KnownSecondCounts)
{
    // March 2000 is 31 + 29 = 60 days, or 5184000 s, and 2001 starts 366 days in, at 31622400.
    // Dates before 2000, month 0 or 13, and day 0 give kInvalidSeconds2000.
    struct Case
    {
        const char *name;
        SYSTEMTIME time;
        uint32_t seconds;
    } cases[] = {
        {"epoch", Make(2000, 1, 1), 0},
        {"march 2000", Make(2000, 3, 1), 5184000},
        {"2001", Make(2001, 1, 1), 31622400},
        {"2009-03-05 14:07:09", Make(2009, 3, 5, 14, 7, 9), 289577229},
        {"1999", Make(1999, 12, 31, 23, 59, 59), kInvalidSeconds2000},
        {"month 0", Make(2010, 0, 1), kInvalidSeconds2000},
        {"month 13", Make(2010, 13, 1), kInvalidSeconds2000},
        {"day 0", Make(2010, 5, 0), kInvalidSeconds2000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SystemTimeToSeconds2000(c.time), c.seconds) << c.name;

    // 2000-01-01 was a Saturday (6). 5097600 s is 59 days, which lands on 29 February, a Tuesday
    // (2).
    SYSTEMTIME t;
    Seconds2000ToSystemTime(0, t);
    EXPECT_EQ(t, Make(2000, 1, 1, 0, 0, 0, 0, 6));
    Seconds2000ToSystemTime(86400, t);
    EXPECT_EQ(t, Make(2000, 1, 2, 0, 0, 0, 0, 7));
    Seconds2000ToSystemTime(5097600, t);
    EXPECT_EQ(t, Make(2000, 2, 29, 0, 0, 0, 0, 2));
}

TEST(TimeRoutines, DecodeNormalisesOutOfRangeFields)
{
    // 2010-12-31 with hour 24, 59 minutes, 59.500 s.
    const auto bytes = Cp56(59500, 59, 24, 31, 5, 12, 2010);
    SYSTEMTIME t;
    // Fields carry over: hour 24 on 31 December becomes midnight of the next year, and 59500 ms
    // splits into 59 s and 500 ms. The day of week is recomputed as 6, not the 5 in the bytes.
    ASSERT_TRUE(DecodeDeviceTime(bytes, t));
    EXPECT_EQ(t, Make(2011, 1, 1, 0, 59, 59, 500, 6));
}

// The month comes from the device and indexes the day table: any month
// outside 1..12, and day 0, is an invalid time that the date texts show as such.
TEST(TimeRoutines, DecodeRefusesImpossibleMonthsAndDayZero)
{
    struct Case
    {
        const char *name;
        unsigned month, day;
    } cases[] = {{"month 0", 0, 10}, {"month 13", 13, 10}, {"month 15", 15, 10}, {"day 0", 6, 0}};
    for (const Case &c : cases) {
        const auto bytes = Cp56(1234, 5, 6, c.day, 3, c.month, 2020);
        SYSTEMTIME t;
        // Decoding fails but still stores the raw month and day, so the texts below are built from
        // this invalid time.
        EXPECT_FALSE(DecodeDeviceTime(bytes, t)) << c.name;
        EXPECT_EQ(t.wMonth, c.month) << c.name;
        EXPECT_EQ(t.wDay, c.day) << c.name;
        std::string text;
        FormatLongDate(t, text);
        EXPECT_EQ(text, "Incorrect Date") << c.name;
        // The short form names no raw fields either, and keeps the clock.
        EXPECT_TRUE(FormatShortDateTime(t, text));
        EXPECT_EQ(text, "Incorrect Date   06:05:01.234") << c.name;
        EXPECT_TRUE(FormatLongDateTime(t, text));
        EXPECT_EQ(text, "Incorrect Date   06:05:01.234") << c.name;
        EXPECT_TRUE(DeviceTimeToShortText(bytes, text));
        EXPECT_EQ(text, "Incorrect Date   06:05:01.234") << c.name;

        std::array<uint8_t, 7> out{1, 2, 3, 4, 5, 6, 7};
        // Encoding an invalid time returns false and writes no byte.
        EXPECT_FALSE(EncodeDeviceTime(out, t)) << c.name;
        EXPECT_EQ(out, (std::array<uint8_t, 7>{1, 2, 3, 4, 5, 6, 7})) << c.name;
    }
}

TEST(TimeRoutines, Cp56EncodingClearsFlagBitsAndRefusesYearsBefore2000)
{
    std::array<uint8_t, 7> bytes;
    bytes.fill(0xFF);
    ASSERT_TRUE(SystemTimeToCp56Time2a(bytes, Make(2021, 7, 15, 23, 45, 12, 345, 4)));
    // The 0xFF fill is gone from every byte, and the day byte carries day of week 4 in its top
    // three bits.
    EXPECT_EQ(bytes, (std::array<uint8_t, 7>{0x39, 0x30, 45, 23, static_cast<uint8_t>(15 | (4 << 5)), 7, 21}));

    bytes.fill(0xAA);
    EXPECT_FALSE(SystemTimeToCp56Time2a(bytes, Make(1999, 7, 15)));
    for (uint8_t b : bytes)
        EXPECT_EQ(b, 0xAA);

    // Reading ignores the invalid, summer-time and reserved bits.
    const std::array<uint8_t, 7> flagged{0x39, 0x30, 45 | 0xC0, 23 | 0xE0, static_cast<uint8_t>(15 | (4 << 5)),
                                         7 | 0xF0, 21 | 0x80};
    SYSTEMTIME t;
    EXPECT_TRUE(Cp56Time2aToSystemTime(t, flagged));
    EXPECT_EQ(t, Make(2021, 7, 15, 23, 45, 12, 345, 4));
}

TEST(TimeRoutines, Texts)
{
    std::string text;
    FormatTime(Make(2009, 3, 5, 14, 7, 9, 5), text);
    EXPECT_EQ(text, "14:07:09.005");

    FormatLongDate(Make(2009, 3, 5, 0, 0, 0, 0, 4), text);
    EXPECT_EQ(text, "05 Марта 2009 года, Четверг");
    FormatLongDate(Make(2009, 3, 8, 0, 0, 0, 0, 7), text);
    EXPECT_EQ(text, "08 Марта 2009 года, Воскресенье");
    FormatLongDate(Make(2009, 3, 8, 0, 0, 0, 0, 0), text); // a Sunday as the desktop numbers it
    EXPECT_EQ(text, "Incorrect Date");
    FormatLongDate(Make(2009, 3, 32, 0, 0, 0, 0, 1), text);
    EXPECT_EQ(text, "Incorrect Date");

    EXPECT_TRUE(FormatShortDateTime(Make(2009, 3, 5, 14, 7, 9, 5), text));
    EXPECT_EQ(text, "05/3/2009   14:07:09.005");
    EXPECT_TRUE(FormatLongDateTime(Make(2009, 3, 5, 14, 7, 9, 5, 4), text));
    EXPECT_EQ(text, "05 Марта 2009 года, Четверг   14:07:09.005");

    const auto bytes = Cp56(9005, 7, 14, 5, 4, 3, 2009);
    EXPECT_TRUE(DeviceTimeToShortText(bytes, text));
    EXPECT_EQ(text, "05/3/2009   14:07:09.005");
    EXPECT_TRUE(DeviceTimeBytesToText({bytes.begin(), bytes.end()}, text));
    EXPECT_EQ(text, "05/3/2009   14:07:09.005");
    EXPECT_FALSE(DeviceTimeBytesToText({bytes.begin(), bytes.begin() + 6}, text));
    EXPECT_EQ(text, "");

    text = "t=";
    const std::array<uint8_t, 3> cp24{0x39, 0x30, 5}; // 12345 ms, minute 5
    Cp24Time2aToText(cp24, text);
    EXPECT_EQ(text, "t=5:12:345");
}

TEST(TimeRoutines, DifferenceCountsMilliseconds)
{
    // From 14:07:09.250 to 14:08:10.000 is 60.75 s. The second argument minus the first gives the
    // sign, so reversed dates give -86400.
    EXPECT_DOUBLE_EQ(SystemTimeDifference(Make(2009, 3, 5, 14, 7, 9, 250), Make(2009, 3, 5, 14, 8, 10, 0)), 60.75);
    EXPECT_DOUBLE_EQ(SystemTimeDifference(Make(2009, 3, 6), Make(2009, 3, 5)), -86400.0);
}

TEST(TimeRoutines, FormatFixed)
{
    // Zero gives "0.0" whatever the decimals, no decimals still keeps the point, 1.23456 rounds up
    // to 1.235, and NaN prints as zero.
    struct Case
    {
        double value;
        int decimals;
        const char *text;
    } cases[] = {{0.0, 3, "0.0"},      {2.0, 0, "2."},      {1.23456, 3, "1.235"},
                 {-0.5, 2, "-0.50"},   {std::nan(""), 2, "0.0"}};
    for (const Case &c : cases) {
        std::string text;
        FormatFixed(c.value, text, c.decimals);
        EXPECT_EQ(text, c.text) << c.value << " " << c.decimals;
    }
}
