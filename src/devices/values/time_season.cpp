/*
 * Keeps a device's summer and winter daylight-saving rules in six public fields and renders each
 * rule as Russian text. SetRules is the only place these methods write the fields: Clear passes
 * six zeros through it, and LoadFromWindows passes the platform's local rules through it.
 * GetSummerText and GetWinterText both hand their three fields to RuleText, which reads names from
 * two fixed tables.
 */
#include "devices/values/time_season.h"

#include "platform/time_zone_rules.h"

#include <array>

namespace {

constexpr std::array<const char *, 13> kMonths = {
    "Bad",  "Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
    "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь", "Декабрь",
};

constexpr std::array<const char *, 6> kWeeks = {
    "Bad", "первое", "второе", "третье", "четвертое", "последнее",
};

// For month 3, week 5 and hour 2 the text is "Март,  последнее воскресенье в 2:00", with the two
// spaces after the comma kept as written.
std::string RuleText(std::uint32_t month, std::uint32_t week, std::uint32_t hour)
{
    // A zero in any one field makes the whole rule read as no transition, and this is checked
    // before either table is touched.
    if (month == 0 || week == 0 || hour == 0)
        return "Переход запрещен.";
    // A month above 12 or a week above 5 shows slot 0 instead of reading past the table.
    std::string text = month < kMonths.size() ? kMonths[month] : kMonths[0];
    text += ",  ";
    text += week < kWeeks.size() ? kWeeks[week] : kWeeks[0];
    text += " воскресенье в ";
    text += std::to_string(hour);
    text += ":00";
    return text;
}

} // namespace

void zvkTTimeSeason::SetRules(std::uint32_t summerMonth, std::uint32_t summerWeek, std::uint32_t summerHour,
                              std::uint32_t winterMonth, std::uint32_t winterWeek, std::uint32_t winterHour)
{
    SummerMonth = summerMonth;
    SummerWeek = summerWeek;
    SummerHour = summerHour;
    WinterMonth = winterMonth;
    WinterWeek = winterWeek;
    WinterHour = winterHour;
}

void zvkTTimeSeason::Clear()
{
    SetRules(0, 0, 0, 0, 0, 0);
}

void zvkTTimeSeason::LoadFromWindows()
{
    const platform::DaylightRules rules = platform::LocalDaylightRules();
    SetRules(rules.Summer.Month, rules.Summer.Week, rules.Summer.Hour, rules.Winter.Month, rules.Winter.Week,
             rules.Winter.Hour);
}

void zvkTTimeSeason::GetSummerText(std::string &text) const
{
    text = RuleText(SummerMonth, SummerWeek, SummerHour);
}

void zvkTTimeSeason::GetWinterText(std::string &text) const
{
    text = RuleText(WinterMonth, WinterWeek, WinterHour);
}
