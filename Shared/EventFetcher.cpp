#include "EventFetcher.h"

#include "Dedup.h"
#include "LocalZone.h"

#include "CalendarDatabase/EventStore.h"

#include <algorithm>
#include <vector>

namespace EventFetcher {

namespace {

QList<caldb::CalendarPtr> visibleCalendars(const caldb::EventStore &store,
                                           const QSet<QString> &hidden)
{
    QList<caldb::CalendarPtr> visible;
    for (const caldb::CalendarPtr &calendar : store.calendars()) {
        if (!hidden.contains(calendar->calendarIdentifier))
            visible.append(calendar);
    }
    return visible;
}

} // namespace

QList<CalEvent> fetch(const caldb::EventStore &store, const QDateTime &from, const QDateTime &to,
                      const FetchOptions &options)
{
    if (store.authorizationStatus() != caldb::AuthorizationStatus::FullAccess)
        return {};
    if (!from.isValid() || !to.isValid() || !(from < to))
        return {};
    const QList<caldb::CalendarPtr> calendars = visibleCalendars(store, options.hiddenCalendarIDs);
    if (calendars.isEmpty())
        return {};

    const QList<caldb::Event> events = store.events(from, to, calendars);
    QList<CalEvent> display;
    display.reserve(events.size());
    for (const caldb::Event &event : events)
        display.append(CalEvent::from(event));

    // Merging comes first: an event declined on one calendar and accepted on another is one
    // event that the user accepted.
    QList<CalEvent> merged = Dedup::merge(std::move(display), options.mirrors);
    if (!options.showDeclined)
        merged.removeIf([](const CalEvent &event) { return event.isDeclined; });
    // merge() returns display order (a list of fewer than two is in order anyway), and
    // removing events keeps it.
    return merged;
}

QMap<QDateTime, QList<CalEvent>> fetchByDay(const caldb::EventStore &store, const QDateTime &from,
                                            const QDateTime &to, const FetchOptions &options)
{
    QMap<QDateTime, QList<CalEvent>> byDay;
    if (!from.isValid() || !to.isValid())
        return byDay;

    // The days of the map as instants, and their lists. The map's nodes stay where they are
    // while it grows, so the pointers hold.
    LocalZone zone;
    const qint64 toMsecs = zone.msecs(to);
    std::vector<qint64> dayStarts;
    std::vector<QList<CalEvent> *> lists;
    QDate day = zone.date(zone.msecs(from));
    for (qint64 start = zone.startOfDate(day); start != LocalZone::kInvalid && start < toMsecs;
         start = zone.startOfDate(day)) {
        const auto entry = byDay.insert(byDay.end(), day.startOfDay(), {});
        dayStarts.push_back(start);
        lists.push_back(&entry.value());
        day = day.addDays(1);
    }
    if (dayStarts.empty())
        return byDay;
    const qint64 afterLastDay = zone.startOfDate(day);

    // The days an event touches are those of CalEvent::days(): from the day of its start to
    // the day of its last instant, one second before its end (an end at midnight stays out
    // of the day it begins); found here on the table of days rather than by converting each
    // event's days to local time.
    const auto dayHolding = [&](qint64 msecs) {
        return qsizetype(std::upper_bound(dayStarts.cbegin(), dayStarts.cend(), msecs)
                         - dayStarts.cbegin())
               - 1;
    };
    for (const CalEvent &event : fetch(store, from, to, options)) {
        const qint64 start = zone.msecs(event.start);
        const qint64 end = zone.msecs(event.end);
        const qint64 last = end > start ? std::max(start, end - 1000) : start;
        if (start == LocalZone::kInvalid || start >= afterLastDay || last < dayStarts.front())
            continue;
        const qsizetype lastDay = dayHolding(last);
        for (qsizetype i = std::max<qsizetype>(0, dayHolding(start)); i <= lastDay; ++i)
            lists[size_t(i)]->append(event);
    }
    return byDay;
}

} // namespace EventFetcher
