#include "CalEvent.h"

#include "CalendarDatabase/Event.h"

#include <QCoreApplication>
#include <QUuid>

#include <algorithm>
#include <limits>

namespace {

// Richness points: how much a copy of an event tells the user and lets them do.
constexpr qint64 kOrganizedByMe = 8;
constexpr qint64 kWritableCalendar = 4;
constexpr qint64 kHasAttendees = 2;
constexpr qint64 kHasLocation = 1;
constexpr qint64 kHasNotes = 1;
constexpr qint64 kHasUrl = 1;
constexpr qint64 kFedFromElsewhere = -4; // subscribed and birthday calendars

CalendarRef calendarRef(const caldb::CalendarPtr &calendar)
{
    if (!calendar)
        return {QStringLiteral("?"), QString(), RGB::from(std::nullopt)};
    return {calendar->calendarIdentifier, calendar->title, RGB::from(calendar->color)};
}

// Truncated toward zero, so a start 1.5 s before 1970 gives -1, as the identity promises.
qint64 wholeSecondsSinceEpoch(const QDateTime &instant)
{
    return instant.isValid() ? instant.toMSecsSinceEpoch() / 1000 : 0;
}

QString identity(const QString &eventIdentifier, const QDateTime &start)
{
    // Only an event that was never saved lacks an identifier; the database gives every
    // stored event one, so the identities of stored events are stable across fetches.
    const QString base = eventIdentifier.isEmpty()
                             ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                             : eventIdentifier;
    return base + QLatin1Char('|') + QString::number(wholeSecondsSinceEpoch(start));
}

// Synced files do contain events that end before they start; no consumer should ever see a
// negative duration.
QDateTime endNotBefore(const QDateTime &start, const QDateTime &end)
{
    return end.isValid() && end > start ? end : start;
}

bool isFedFromElsewhere(const caldb::Calendar &calendar)
{
    return calendar.type == caldb::CalendarType::Subscription
           || calendar.type == caldb::CalendarType::Birthday;
}

qint64 richnessOf(const caldb::Event &event, bool hasLocation)
{
    qint64 score = 0;
    if (event.organizer() && event.organizer()->isCurrentUser)
        score += kOrganizedByMe;
    if (const caldb::CalendarPtr &calendar = event.calendar()) {
        if (calendar->allowsContentModifications)
            score += kWritableCalendar;
        if (isFedFromElsewhere(*calendar))
            score += kFedFromElsewhere;
    }
    if (event.hasAttendees())
        score += kHasAttendees;
    if (hasLocation)
        score += kHasLocation;
    if (event.hasNotes())
        score += kHasNotes;
    if (!event.url().isEmpty())
        score += kHasUrl;
    return score;
}

QDate localDate(const QDateTime &instant)
{
    return instant.toLocalTime().date();
}

// An instant's hash that agrees with QDateTime's equality, which compares instants.
qint64 instantKey(const QDateTime &instant)
{
    return instant.isValid() ? instant.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

size_t hashOptional(const std::optional<QString> &text, size_t seed) noexcept
{
    return text ? qHashMulti(seed, true, *text) : qHash(false, seed);
}

// +0 and -0 compare equal, so they must hash alike.
double withoutNegativeZero(double value)
{
    return value == 0.0 ? 0.0 : value;
}

} // namespace

RGB RGB::from(const std::optional<QColor> &color)
{
    if (!color || !color->isValid())
        return fallback();
    // The database's colours are sRGB already; converting to the RGB spec only unifies the
    // representation (and clamps extended components into sRGB's range).
    const QRgba64 components = color->toRgb().rgba64();
    constexpr double kMax = 65535.0;
    return {components.red() / kMax, components.green() / kMax, components.blue() / kMax};
}

size_t qHash(const RGB &rgb, size_t seed) noexcept
{
    return qHashMulti(seed, withoutNegativeZero(rgb.r), withoutNegativeZero(rgb.g),
                      withoutNegativeZero(rgb.b));
}

size_t qHash(const CalendarRef &calendar, size_t seed) noexcept
{
    return qHashMulti(seed, calendar.id, calendar.title, calendar.rgb);
}

CalEvent CalEvent::from(const caldb::Event &event)
{
    CalEvent result;
    result.eventIdentifier = event.eventIdentifier();
    result.start = event.startDate();
    result.end = endNotBefore(event.startDate(), event.endDate());
    result.id = identity(result.eventIdentifier, result.start);
    if (!event.calendarItemExternalIdentifier().isEmpty())
        result.externalID = event.calendarItemExternalIdentifier();

    const QString title = event.title().trimmed();
    result.title = title.isEmpty() ? QCoreApplication::translate("CalEvent", "(No title)") : title;
    const QString location = event.location().trimmed();
    if (!location.isEmpty())
        result.location = location;

    result.isAllDay = event.isAllDay();
    if (const caldb::Participant *me = event.currentUserAttendee()) {
        const caldb::ParticipantStatus reply = me->participantStatus;
        result.isDeclined = reply == caldb::ParticipantStatus::Declined;
        result.isTentative = reply == caldb::ParticipantStatus::Tentative
                             || reply == caldb::ParticipantStatus::Pending;
    }
    result.isCanceled = event.status() == caldb::EventStatus::Canceled;

    result.calendars = {calendarRef(event.calendar())};
    result.copies = 1;
    result.richness = richnessOf(event, result.location.has_value());
    return result;
}

QList<QDateTime> CalEvent::days(const QDateTime &rangeStart, const QDateTime &rangeEnd) const
{
    if (!start.isValid() || !rangeStart.isValid() || !rangeEnd.isValid() || rangeEnd <= rangeStart)
        return {};
    // The last instant the event covers: an end exactly at midnight stays out of the day
    // that begins there. Never before the start, so a sub-second event keeps its one day.
    const QDateTime lastInstant =
        end.isValid() && end > start ? std::max(start, end.addSecs(-1)) : start;
    // A day overlaps [rangeStart, rangeEnd) when it ends after rangeStart and begins before
    // rangeEnd.
    const QDate first = std::max(localDate(start), localDate(rangeStart));
    const QDate last = std::min(localDate(lastInstant), localDate(rangeEnd.addMSecs(-1)));

    QList<QDateTime> result;
    for (QDate day = first; day.isValid() && day <= last; day = day.addDays(1)) {
        const QDateTime dayStart = day.startOfDay();
        if (!dayStart.isValid())
            break;
        result.append(dayStart);
    }
    return result;
}

size_t qHash(const CalEvent &event, size_t seed) noexcept
{
    seed = qHashMulti(seed, event.id, event.eventIdentifier);
    seed = hashOptional(event.externalID, seed);
    seed = qHash(event.title, seed);
    seed = hashOptional(event.location, seed);
    return qHashMulti(seed, instantKey(event.start), instantKey(event.end), event.isAllDay,
                      event.isDeclined, event.isTentative, event.isCanceled, event.calendars,
                      event.copies, event.richness, event.duplicateIDs);
}
