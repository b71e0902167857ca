/*
 * Sorts events into today and the later days of a two-week window, then turns them into labelled
 * sections, notes and spoken text. The constructor does the sorting once and leaves its results,
 * with the moment and the zone, as the state the other methods read. upcomingSections() shapes the
 * later days, sections() puts today in front, and accessibilitySummary() walks that same list to
 * describe it. Days are compared as dates in the agenda's zone, never as spans of 24 hours. ICU
 * supplies the date patterns, while WidgetTime builds its clock texts itself and asks ICU only
 * whether a locale reads the clock in 12 hours.
 */
#include "WidgetAgenda.h"

#include "Text/IcuText.h"
#include "Text/ProlepticCalendar.h"
#include "Text/TextCompare.h"

#include <QCoreApplication>
#include <QHash>
#include <QTextBoundaryFinder>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <compare>
#include <map>
#include <memory>
#include <mutex>

using IcuText::fromIcu;
using IcuText::toIcu;

namespace {

// Today counts as the first day and the end is exclusive: on 1 March the horizon is the start of
// 15 March, so the last day that can be listed is 14 March.
constexpr int kHorizonDays = 14;

QString tr(const char *text)
{
    return QCoreApplication::translate("WidgetAgenda", text);
}

// Day arithmetic in the agenda's zone. Days are the zone's Gregorian dates; a day starts at
// the first instant that exists on that date, which is 01:00 where the clocks skip midnight.
QDate localDate(const QDateTime &instant, const QTimeZone &zone)
{
    return instant.toTimeZone(zone).date();
}

QDateTime startOfDay(const QDateTime &instant, const QTimeZone &zone)
{
    return localDate(instant, zone).startOfDay(zone);
}

QDateTime addDays(const QDateTime &dayStart, int days, const QTimeZone &zone)
{
    // Steps over calendar dates rather than adding seconds, because a day with a clock change can
    // last 23 or 25 hours and a fixed step would miss the next day's start.
    return localDate(dayStart, zone).addDays(days).startOfDay(zone);
}

bool sameDay(const QDateTime &a, const QDateTime &b, const QTimeZone &zone)
{
    return localDate(a, zone) == localDate(b, zone);
}

bool sameMonth(const QDateTime &a, const QDateTime &b, const QTimeZone &zone)
{
    const QDate first = localDate(a, zone);
    const QDate second = localDate(b, zone);
    return first.year() == second.year() && first.month() == second.month();
}

// The pattern `localeName` uses for an ICU skeleton; "" when ICU has none.
QString bestPattern(const QString &localeName, QStringView skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(localeName.toUtf8().constData()),
                                                      status));
    // Any failure ends as an empty pattern, which the callers take as an answer: dateFormatter()
    // then has no formatter, and clockUses12h() reports a 24-hour clock.
    if (U_FAILURE(status) || !generator)
        return {};
    const icu::UnicodeString best = generator->getBestPattern(toIcu(skeleton), status);
    return U_SUCCESS(status) ? fromIcu(best) : QString();
}

// A formatter for the date fields of a skeleton in the current locale. Formatters are costly
// to make and not safe to share between threads, so each thread keeps its own per locale and
// skeleton. They write in UTC: callers hand them the wall-clock time of the agenda's zone as if
// it were UTC, which keeps the date right in zones ICU does not know by name.
icu::DateFormat *dateFormatter(QStringView skeleton)
{
    thread_local QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> cache;
    const QString localeName = QLocale().name();
    // The locale is part of the key, as in en_US|EEEd, so a change of the default locale leads to
    // another formatter instead of texts in the former language.
    const QString key = localeName + u'|' + skeleton.toString();
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return found->get();
    std::shared_ptr<icu::SimpleDateFormat> formatter;
    const QString pattern = bestPattern(localeName, skeleton);
    if (!pattern.isEmpty()) {
        UErrorCode status = U_ZERO_ERROR;
        formatter = std::make_shared<icu::SimpleDateFormat>(
            toIcu(pattern), icu::Locale(localeName.toUtf8().constData()), status);
        if (U_FAILURE(status)) {
            formatter.reset();
        } else {
            ProlepticCalendar::apply(*formatter);
            formatter->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
        }
    }
    // A failure is stored as null too, so the next call finds the entry and does not ask ICU
    // again. The cache keeps ownership: the returned pointer belongs to this thread and must not
    // be handed to another or deleted.
    cache.insert(key, formatter);
    return formatter.get();
}

// The date of `instant` in `zone`, in the current locale's pattern for a date-only skeleton.
QString formatDate(const QDateTime &instant, const QTimeZone &zone, QStringView skeleton)
{
    icu::DateFormat *const formatter = instant.isValid() ? dateFormatter(skeleton) : nullptr;
    if (!formatter)
        return {};
    const QDateTime local = instant.toTimeZone(zone);
    // Relabels the local time as UTC without converting it. 23:30 on 3 March in a zone five hours
    // behind UTC is 04:30 on 4 March in UTC, but is passed on as 23:30 UTC on 3 March, so the text
    // names the 3rd.
    const QDateTime wallClock(local.date(), local.time(), QTimeZone::utc());
    icu::UnicodeString text;
    formatter->format(UDate(wallClock.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

// The time of day of `instant` in `zone`, in the locale's short time format.
QString spokenTime(const QDateTime &instant, const QTimeZone &zone)
{
    return QLocale().toString(instant.toTimeZone(zone).time(), QLocale::ShortFormat);
}

void sortAgenda(WidgetAgenda::Day &day)
{
    std::stable_sort(day.allDay.begin(), day.allDay.end(), WidgetAgenda::agendaLess);
    std::stable_sort(day.timed.begin(), day.timed.end(), WidgetAgenda::timedLess);
}

QList<CalEvent> eventsOf(const WidgetAgenda::Day &day)
{
    return day.allDay + day.timed;
}

} // namespace

WidgetAgenda::WidgetAgenda(const QList<CalEvent> &events, const QDateTime &now_,
                           const QTimeZone &zone_)
    : now(now_)
    , zone(zone_)
{
    const QDateTime todayStart = startOfDay(now, zone);
    today.day = todayStart;
    // Stopping here leaves the event lists empty and todayIsDone false, and keeps the comparisons
    // below from running against invalid bounds.
    if (!todayStart.isValid())
        return;
    const QDateTime tomorrow = addDays(todayStart, 1, zone);
    const QDateTime horizon = addDays(todayStart, kHorizonDays, zone);

    // Later days by their date in the zone, which orders them as their starts do.
    std::map<QDate, Day> later;
    // Creates a day the first time an event falls on it, so days without events never reach
    // upcoming. Callers check the horizon before they call it.
    const auto laterDay = [&](const QDateTime &instant) -> Day & {
        Day &day = later[localDate(instant, zone)];
        if (!day.day.isValid())
            day.day = startOfDay(instant, zone);
        return day;
    };
    bool touchedToday = false;
    for (const CalEvent &event : events) {
        if (event.isAllDay) {
            const QDateTime firstDay = startOfDay(event.start, zone);
            // The end of an all-day event is exclusive, so one second is taken off to find the
            // last day covered: an event from 5 May 00:00 to 6 May 00:00 ends on 5 May. Without a
            // positive length the start is used instead, as the subtraction would land on the day
            // before.
            const QDateTime last = event.end > event.start ? event.end.addSecs(-1) : event.start;
            const QDateTime lastDay = startOfDay(last, zone);
            // An event that covers today is listed under today alone, even if it began earlier or
            // goes on. One that starts later appears only under its first day, and one that ended
            // before today matches neither branch and is dropped.
            if (firstDay <= todayStart && lastDay >= todayStart)
                today.allDay.append(event);
            else if (firstDay > todayStart && firstDay < horizon)
                laterDay(event.start).allDay.append(event);
            continue;
        }
        if (event.start < tomorrow) {
            // Records that today had a timed event even when it is already over. At 15:00 a
            // meeting from 09:00 to 10:00 sets the flag but is not listed, which is how a finished
            // day is told from an empty one. All-day events do not count.
            if (event.end > todayStart)
                touchedToday = true;
            // Matters for an event without length that falls exactly on now: at 15:00 an event
            // from 15:00 to 15:00 fails end > now, yet is kept by this test. A minute later it
            // fails both.
            const bool startsNowWithoutLength = event.end == event.start && event.start >= now;
            if (event.end > now || startsNowWithoutLength)
                today.timed.append(event);
        } else if (event.start < horizon) {
            laterDay(event.start).timed.append(event);
        }
    }

    sortAgenda(today);
    // The map iterates by ascending date, so upcoming comes out in order without a sort of its
    // own. The days are moved out, which leaves the map's values unusable afterwards.
    for (auto &[date, day] : later) {
        sortAgenda(day);
        upcoming.append(std::move(day));
    }
    todayIsDone = touchedToday && today.timed.isEmpty();
}

bool WidgetAgenda::agendaLess(const CalEvent &a, const CalEvent &b)
{
    if (a.isAllDay != b.isAllDay)
        return a.isAllDay;
    if (a.start != b.start)
        return a.start < b.start;
    if (a.end != b.end)
        return a.end > b.end;
    if (a.title != b.title) {
        // Never equal for different texts: the collator's ties fall back to the code units.
        return textcompare::localizedStandardCompare(a.title, b.title) < 0;
    }
    return a.id < b.id;
}

// Differs from agendaLess() only in a list that mixes both kinds, where the start outranks the
// all-day flag. In a day's timed list the two give the same order.
bool WidgetAgenda::timedLess(const CalEvent &a, const CalEvent &b)
{
    if (a.start != b.start)
        return a.start < b.start;
    return agendaLess(a, b);
}

// Does not look at whether today is empty, so callers that show the note must check the events
// themselves. todayIsDone can be true while all-day events are still listed.
QString WidgetAgenda::emptyTodayNote() const
{
    return todayIsDone ? tr("No more events today") : tr("No events today");
}

QString WidgetAgenda::nothingAheadNote()
{
    static const QString note = tr("Nothing in the next two weeks");
    return note;
}

QString WidgetAgenda::label(const QDateTime &day) const
{
    const QDateTime todayStart = startOfDay(now, zone);
    const QDateTime tomorrow = addDays(todayStart, 1, zone);
    // Two invalid dates compare equal, so without the validity test an agenda with an invalid now
    // would label an invalid day as tomorrow.
    if (tomorrow.isValid() && sameDay(day, tomorrow, zone))
        return tr("Tomorrow");
    if (sameDay(day, todayStart, zone))
        return tr("Today");
    // These are skeletons, not patterns: they name the wanted fields, and the locale decides their
    // order and punctuation.
    return formatDate(day, zone, sameMonth(day, now, zone) ? u"EEEd" : u"EEEMMMd");
}

QList<WidgetAgenda::Section> WidgetAgenda::sections() const
{
    Section todays;
    todays.day = today.day;
    todays.continuation = label(today.day);
    todays.events = eventsOf(today);
    todays.emptyNote = emptyTodayNote();
    return QList<Section>{todays} + upcomingSections();
}

QList<WidgetAgenda::Section> WidgetAgenda::upcomingSections() const
{
    QList<Section> result;
    result.reserve(upcoming.size());
    for (const Day &day : upcoming) {
        const QString dayLabel = label(day.day);
        // The braces fill Section by position, so a change in the order of its fields must be
        // repeated here. The note stays unset because the constructor makes a later day only when
        // an event falls on it.
        result.append({day.day, dayLabel, dayLabel, eventsOf(day), std::nullopt});
    }
    return result;
}

QList<WidgetAgenda::Section> WidgetAgenda::withClosingNote(const QList<Section> &sections) const
{
    if (!sections.isEmpty())
        return sections;
    return {{addDays(today.day, 1, zone), std::nullopt, QString(), {}, nothingAheadNote()}};
}

QString WidgetAgenda::accessibilitySummary(int limit) const
{
    QStringList parts{formatDate(now, zone, u"EEEEMMMMd")};
    if (today.allDay.isEmpty() && today.timed.isEmpty())
        parts.append(emptyTodayNote());
    // Counts events across sections, since the limit holds for the whole summary. With a limit of
    // 3, two events today and four tomorrow, it takes two, then one, then stops. A limit of zero
    // or less leaves the date and perhaps the note.
    qsizetype spoken = 0;
    for (const Section &section : sections()) {
        if (spoken >= limit)
            break;
        // Today's section is present even when empty; its note has been added above where it
        // applies.
        if (section.events.isEmpty())
            continue;
        const qsizetype taken = std::min(section.events.size(), qsizetype(limit) - spoken);
        QStringList described;
        for (qsizetype i = 0; i < taken; ++i)
            described.append(describe(section.events.at(i)));
        const QString events = described.join(QStringLiteral("; "));
        // Today has no header, so its events directly follow the date, while those of later days
        // are introduced by their label.
        parts.append(section.header ? *section.header + QStringLiteral(": ") + events : events);
        spoken += taken;
    }
    return parts.join(QStringLiteral(". "));
}

QString WidgetAgenda::describe(const CalEvent &event) const
{
    if (event.isAllDay)
        return tr("%1, all day").arg(event.title);
    // The start is inclusive and the end exclusive, so an event beginning exactly now already
    // counts as running. Giving both texts to one arg() call replaces the markers in a single
    // pass, so a title that contains %2 stays intact.
    if (event.start <= now && event.end > now)
        return tr("%1, now until %2").arg(event.title, spokenTime(event.end, zone));
    return tr("%1 at %2").arg(event.title, spokenTime(event.start, zone));
}

// Needs no further sort: each list is already ordered by start, and today's events all start
// before tomorrow.
QList<CalEvent> WidgetAgenda::nextTimedEvents() const
{
    QList<CalEvent> result = today.timed;
    for (const Day &day : upcoming)
        result += day.timed;
    return result;
}

QList<CalEvent> WidgetAgenda::sampleEvents(const QDateTime &now, const QTimeZone &zone)
{
    const CalendarRef work{
        QStringLiteral("sample-work"), QStringLiteral("Work"), {0.2, 0.47, 0.96}};
    const CalendarRef home{
        QStringLiteral("sample-home"), QStringLiteral("Home"), {0.95, 0.55, 0.15}};
    const CalendarRef family{
        QStringLiteral("sample-family"), QStringLiteral("Family"), {0.3, 0.75, 0.4}};

    const int hourNow = now.toTimeZone(zone).time().hour();
    // Hours before 9 give 8, 14 gives 14 and 23 gives 20. The cap keeps today's samples starting
    // today: from 20 the last one begins at 23:30, while from 21 it would begin at 00:30 the next
    // day.
    const int base = hourNow < 9 ? 8 : std::min(hourNow, 20);
    const QDateTime todayStart = startOfDay(now, zone);
    const auto day = [&](int n) { return addDays(todayStart, n, zone); };
    // Minutes after the start of day `n`.
    const auto at = [&](int n, int minutes) { return day(n).addSecs(qint64(minutes) * 60); };

    struct Sample {
        const char *title;
        const char *location;
        QDateTime start;
        QDateTime end;
        bool isAllDay;
        QList<CalendarRef> calendars;
    };
    // Today's rows are offsets from this base, later rows plain minutes of their day, so 570 is
    // 09:30 when no clock change intervenes. With base 10 the first sample runs from 09:30 to
    // 11:00 and so is in progress during the hour of now.
    const int b = base * 60;
    const Sample samples[] = {
        {"Focus time", nullptr, at(0, b - 30), at(0, b + 60), false, {work}},
        {"Coffee with Vessa", "Blue Bottle", at(0, b + 60), at(0, b + 90), false, {home}},
        {"Design review", "Room 4B", at(0, b + 120), at(0, b + 180), false, {work, family}},
        {"Gym", nullptr, at(0, b + 210), at(0, b + 270), false, {home}},
        {"Mom's birthday", nullptr, day(1), day(2), true, {family}},
        {"Standup", "Zoom", at(1, 570), at(1, 585), false, {work, home}},
        {"Planning", nullptr, at(1, 660), at(1, 720), false, {work}},
        {"Lunch", nullptr, at(1, 750), at(1, 810), false, {home}},
        {"Dinner", "Nopa", at(2, 1170), at(2, 1260), false, {family}},
    };

    QList<CalEvent> events;
    for (const Sample &sample : samples) {
        // The list's size before the append serves as a running number, giving sample-0 to
        // sample-8, the same on each call.
        const QString id = QStringLiteral("sample-%1").arg(events.size());
        CalEvent event;
        event.id = id;
        event.eventIdentifier = id;
        event.title = QString::fromUtf8(sample.title);
        if (sample.location)
            event.location = QString::fromUtf8(sample.location);
        event.start = sample.start;
        event.end = sample.end;
        event.isAllDay = sample.isAllDay;
        event.calendars = sample.calendars;
        event.copies = 1;
        event.richness = 0;
        events.append(event);
    }
    return events;
}

namespace WidgetTime {
namespace {

struct HourMinute {
    int hour = 0;
    int minute = 0;
};

// The hour and minute of the instant in the zone; 00:00 for an invalid instant.
HourMinute clockOf(const QDateTime &instant, const QTimeZone &zone)
{
    const QTime time = instant.isValid() ? instant.toTimeZone(zone).time() : QTime();
    if (!time.isValid())
        return {};
    return {time.hour(), time.minute()};
}

// 9, 12:30: the hour on a 12-hour dial, the minutes only when there are any.
QString twelveHourClock(const HourMinute &time)
{
    // Hours 0 and 12 both leave a remainder of 0 and are shown as 12, while 13 becomes 1.
    const int hour = time.hour % 12 == 0 ? 12 : time.hour % 12;
    if (time.minute == 0)
        return QString::number(hour);
    return QStringLiteral("%1:%2").arg(hour).arg(time.minute, 2, 10, QLatin1Char('0'));
}

// "a" or "p" where the locale marks the halves of the day with AM and PM (in any case, with
// or without dots); a blank and the locale's own marker otherwise.
QString dayPeriodSuffix(int hour)
{
    const QLocale locale;
    // Noon belongs to the second half and midnight to the first, so 12 takes the PM text and 0 the
    // AM text.
    const QString symbol = hour > 11 ? locale.pmText() : locale.amText();
    const QString lowered = symbol.toLower();
    if (lowered == u"am" || lowered == u"a.m.")
        return QStringLiteral("a");
    if (lowered == u"pm" || lowered == u"p.m.")
        return QStringLiteral("p");
    return QLatin1Char(' ') + symbol;
}

QString twentyFourHourClock(const HourMinute &time)
{
    return QStringLiteral("%1:%2")
        .arg(time.hour, 2, 10, QLatin1Char('0'))
        .arg(time.minute, 2, 10, QLatin1Char('0'));
}

// Whether an ICU date pattern has the AM/PM field; text quoted in the pattern is literal.
bool hasDayPeriodField(QStringView pattern)
{
    // A doubled quote, which stands for a quote character, flips the flag twice and leaves it as
    // it was. The pattern h:mm a gives true, HH:mm gives false.
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && c == u'a')
            return true;
    }
    return false;
}

} // namespace

bool clockUses12h(const QLocale &locale)
{
    // The skeleton j asks ICU for the hour in the form the locale prefers, so the AM/PM field is
    // there only when that form has one.
    return hasDayPeriodField(bestPattern(locale.name(), u"j"));
}

bool uses12h()
{
    // Only the choice of clock is fixed here. dayPeriodSuffix() reads the current locale on each
    // call, so the markers can still change later.
    static const bool twelveHour = clockUses12h(QLocale());
    return twelveHour;
}

QString shortTime(const QDateTime &instant, const QTimeZone &zone)
{
    return shortTime(instant, zone, uses12h());
}

QString range(const QDateTime &start, const QDateTime &end, const QTimeZone &zone)
{
    return range(start, end, zone, uses12h());
}

QString shortTime(const QDateTime &instant, const QTimeZone &zone, bool twelveHour)
{
    const HourMinute time = clockOf(instant, zone);
    if (!twelveHour)
        return twentyFourHourClock(time);
    return twelveHourClock(time) + dayPeriodSuffix(time.hour);
}

QString range(const QDateTime &start, const QDateTime &end, const QTimeZone &zone, bool twelveHour)
{
    static constexpr QChar kEnDash(0x2013);
    if (!twelveHour)
        return shortTime(start, zone, false) + kEnDash + shortTime(end, zone, false);
    const HourMinute from = clockOf(start, zone);
    const HourMinute to = clockOf(end, zone);
    const QString fromSuffix = dayPeriodSuffix(from.hour);
    const QString toSuffix = dayPeriodSuffix(to.hour);
    QString text = twelveHourClock(from);
    // Compares the marker texts and not the dates, so 23:00 to 01:00 gives 11p–1a and a range
    // within one half of the day shows its marker once, at the end.
    if (fromSuffix != toSuffix)
        text += fromSuffix;
    return text + kEnDash + twelveHourClock(to) + toSuffix;
}

QString firstCharacters(QStringView text, int count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype end = 0;
    // The finder starts at 0 and returns a negative value once the text is used up, so end stays
    // at the last boundary: asking for 5 characters of Tom passes 1, 2 and 3 and returns the whole
    // word. A letter with a separate combining accent moves end by two units but counts once.
    for (int taken = 0; taken < count; ++taken) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.first(end).toString();
}

} // namespace WidgetTime
