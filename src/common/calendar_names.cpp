/*
 * Looks up names in two fixed tables by 1-based number, a month from 1 to 12 and a day of week
 * from 1 to 7, Monday first. Any number outside its range returns an empty string rather than a
 * null pointer.
 */
#include "common/time_routines.h"

namespace {

const char *const kMonthNamesGenitive[12] = {
    "Января", "Февраля", "Марта",    "Апреля",  "Мая",    "Июня",
    "Июля",   "Августа", "Сентября", "Октября", "Ноября", "Декабря",
};

const char *const kDayOfWeekNames[7] = {
    "Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота", "Воскресенье",
};

} // namespace

const char *MonthNameGenitive(unsigned month)
{
    return month >= 1 && month <= 12 ? kMonthNamesGenitive[month - 1] : "";
}

const char *DayOfWeekName(unsigned dayOfWeek)
{
    return dayOfWeek >= 1 && dayOfWeek <= 7 ? kDayOfWeekNames[dayOfWeek - 1] : "";
}
