#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/local_time.h"

// Device times: SYSTEMTIME, the 7-byte CP56Time2a and 3-byte CP24Time2a of
// IEC 60870-5-4, and seconds since 2000-01-01 00:00:00 on the same local scale.
// Days of week that these routines compute run 1 = Monday ... 7 = Sunday.
// Every year divisible by 4 is a leap year (exact up to February 2100).

inline constexpr uint32_t kInvalidSeconds2000 = 0xFFFFFFFFu;
inline constexpr std::size_t kCp56Time2aSize = 7;
inline constexpr std::size_t kCp24Time2aSize = 3;

using Cp56Time2aBytes = std::span<const uint8_t, kCp56Time2aSize>;
using Cp56Time2aOut = std::span<uint8_t, kCp56Time2aSize>;
using Cp24Time2aBytes = std::span<const uint8_t, kCp24Time2aSize>;

// Field by field, without range checks (reserved, summer-time and invalid
// bits ignored); always true.
bool Cp56Time2aToSystemTime(SYSTEMTIME &time, Cp56Time2aBytes bytes);
// False, destination untouched, for a year before 2000; otherwise the 7 bytes
// are written whole (reserved, summer-time and invalid bits 0).
bool SystemTimeToCp56Time2a(Cp56Time2aOut bytes, const SYSTEMTIME &time);

// Seconds since 2000 (milliseconds and day of week not used), modulo 2^32.
// kInvalidSeconds2000 for a year before 2000, a month outside 1 to 12 or day 0.
uint32_t SystemTimeToSeconds2000(const SYSTEMTIME &time);
// The calendar time of a count; day of week computed, milliseconds 0.
void Seconds2000ToSystemTime(uint32_t seconds, SYSTEMTIME &time);

// A device time, normalised through seconds since 2000 (hour 24 rolls into the
// next day, the day of week is recomputed), milliseconds kept. A month outside
// 1 to 12, day 0 or a year before 2000 is an invalid time: false, and the time
// holds the fields as decoded, which the date texts show as "Incorrect Date".
bool DecodeDeviceTime(Cp56Time2aBytes bytes, SYSTEMTIME &time);
// The time normalised the same way, then encoded; false, destination
// untouched, for an invalid time.
bool EncodeDeviceTime(Cp56Time2aOut bytes, const SYSTEMTIME &time);

// b - a in seconds, milliseconds included.
double SystemTimeDifference(const SYSTEMTIME &a, const SYSTEMTIME &b);

// "HH:MM:SS.mmm".
void FormatTime(const SYSTEMTIME &time, std::string &text);
// "DD <month> YYYY года, <day of week>", or "Incorrect Date".
void FormatLongDate(const SYSTEMTIME &time, std::string &text);
// "DD/M/YYYY" + three blanks + FormatTime, the date "Incorrect Date" when the
// day or month is impossible; true.
bool FormatShortDateTime(const SYSTEMTIME &time, std::string &text);
// FormatLongDate + three blanks + FormatTime; true.
bool FormatLongDateTime(const SYSTEMTIME &time, std::string &text);
// A device time decoded without normalisation, as FormatShortDateTime.
bool DeviceTimeToShortText(Cp56Time2aBytes bytes, std::string &text);
// The same for the first 7 bytes of a vector; false, text empty, when the
// vector holds fewer.
bool DeviceTimeBytesToText(const std::vector<uint8_t> &bytes, std::string &text);
// Appends "minute:seconds:milliseconds" without leading zeros.
void Cp24Time2aToText(Cp24Time2aBytes bytes, std::string &text);

// "%#.<decimals>f" with "." whatever the locale; "0.0" for exactly 0 or NaN.
void FormatFixed(double value, std::string &text, int decimals);

inline constexpr const char *kIncorrectDateText = "Incorrect Date";
// Genitive month name of month 1 to 12, name of day of week 1 (Monday) to 7;
// empty outside.
const char *MonthNameGenitive(unsigned month);
const char *DayOfWeekName(unsigned dayOfWeek);
