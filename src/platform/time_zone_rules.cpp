#include "platform/time_zone_rules.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>

namespace platform {

namespace {

QTimeZone LocalZone()
{
    // TZ is read on every call, so that a zone set after start counts.
    if (const char *tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
        QByteArray id(tz);
        if (id.startsWith(':'))
            id.remove(0, 1);
        QTimeZone zone(id);
        if (zone.isValid())
            return zone;
    }
    return QTimeZone::systemTimeZone();
}

DaylightTransition TransitionOf(const QTimeZone &zone, const QTimeZone::OffsetData &data)
{
    // Rules are given in the local time that is in force before the change.
    const qint64 before = zone.offsetFromUtc(data.atUtc.addSecs(-1));
    const QDateTime local = data.atUtc.toUTC().addSecs(before);
    const QDate date = local.date();
    DaylightTransition out;
    out.Month = static_cast<std::uint32_t>(date.month());
    out.Week = date.day() + 7 > date.daysInMonth() ? 5u : static_cast<std::uint32_t>((date.day() - 1) / 7 + 1);
    out.Hour = static_cast<std::uint32_t>(local.time().hour());
    return out;
}

} // namespace

DaylightRules LocalDaylightRules()
{
    DaylightRules rules;
    const QTimeZone zone = LocalZone();
    if (!zone.isValid() || !zone.hasDaylightTime())
        return rules;
    const int year = QDate::currentDate().year();
    const QDateTime from(QDate(year, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime to(QDate(year + 1, 1, 1), QTime(0, 0), QTimeZone::utc());
    bool summer = false;
    bool winter = false;
    for (const QTimeZone::OffsetData &data : zone.transitions(from, to)) {
        if (data.daylightTimeOffset > 0 && !summer) {
            rules.Summer = TransitionOf(zone, data);
            summer = true;
        } else if (data.daylightTimeOffset == 0 && !winter) {
            rules.Winter = TransitionOf(zone, data);
            winter = true;
        }
    }
    // A zone that changes only once in the year keeps no yearly rule.
    if (!summer || !winter)
        return DaylightRules{};
    return rules;
}

} // namespace platform
