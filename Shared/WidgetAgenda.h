#pragma once

// What the agenda widgets show: today's events and those of the later days up to two weeks
// ahead, the day labels and empty-state notes, a spoken summary, and the compact clock texts
// of the widget rows. A plain value, built once per render from the display events given; it
// does no input or output and may be built and read on any thread.

#include "CalEvent.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <optional>

struct WidgetAgenda {
    struct Day {
        QDateTime day; // the start of the day
        QList<CalEvent> allDay;
        QList<CalEvent> timed;
    };

    // One day as the widgets show it.
    struct Section {
        QDateTime day;                 // the start of the day
        std::optional<QString> header; // the day label as a header row; none for today
        QString continuation;          // the label repeated atop a column that continues the day
        QList<CalEvent> events;        // the all-day events, then the timed ones
        std::optional<QString> emptyNote;
    };

    // `zone` is the user's calendar: every day computation of the agenda uses it (days are
    // Gregorian days in that zone; a day that starts at 01:00 after a clock change starts
    // there). Today holds the all-day events that cover today and the timed events that touch
    // today and are not over; the later days up to two weeks ahead hold the events that start
    // on them. An invalid `now` gives an agenda without events.
    WidgetAgenda(const QList<CalEvent> &events, const QDateTime &now, const QTimeZone &zone);

    QDateTime now;
    Day today;
    QList<Day> upcoming; // later days before the horizon that hold events, in order
    bool todayIsDone = false;
    QTimeZone zone;

    // "No more events today" once today's timed events are all over, else "No events today".
    [[nodiscard]] QString emptyTodayNote() const;
    // "Nothing in the next two weeks", translated once per process.
    [[nodiscard]] static QString nothingAheadNote();
    // "Tomorrow", "Today", or the abbreviated weekday and day of the month in the current
    // locale, with the abbreviated month when the day is not in the month of `now`.
    [[nodiscard]] QString label(const QDateTime &day) const;
    // Today's section (no header, always with the empty-today note), then upcomingSections().
    [[nodiscard]] QList<Section> sections() const;
    [[nodiscard]] QList<Section> upcomingSections() const;
    // `sections` unchanged, or when it is empty one section for tomorrow without events that
    // carries nothingAheadNote().
    [[nodiscard]] QList<Section> withClosingNote(const QList<Section> &sections) const;
    // The date of `now`, the empty-today note when today has no events, then at most `limit`
    // events described section by section.
    [[nodiscard]] QString accessibilitySummary(int limit) const;
    // "<title>, all day", "<title>, now until <end>" or "<title> at <start>".
    [[nodiscard]] QString describe(const CalEvent &event) const;
    // Today's timed events, then those of each later day in order.
    [[nodiscard]] QList<CalEvent> nextTimedEvents() const;
    // Nine fixed events around `now` on three sample calendars, for previews.
    [[nodiscard]] static QList<CalEvent> sampleEvents(const QDateTime &now, const QTimeZone &zone);

    // The order of an agenda's lists: all-day first, then by start, the longer event first,
    // then by title as a file browser lists names, then by id. Only equal ids tie.
    [[nodiscard]] static bool agendaLess(const CalEvent &a, const CalEvent &b);
    // By start, then agendaLess().
    [[nodiscard]] static bool timedLess(const CalEvent &a, const CalEvent &b);
};

// The compact clock texts of the widget rows: "9a", "12:30p", "9–10:30a" on a 12-hour clock,
// "09:00", "09:00–10:30" on a 24-hour one.
namespace WidgetTime {

// Whether the current locale (QLocale() on first use) reads the clock in 12 hours; decided
// once per process.
[[nodiscard]] bool uses12h();
// Whether `locale`'s preferred hour pattern has a day period (AM/PM): computed each time.
[[nodiscard]] bool clockUses12h(const QLocale &locale);

// "9a", "12:30p" on a 12-hour clock ("9 vorm." where the locale's markers are not AM and
// PM); "09:00" on a 24-hour one. An invalid instant reads as 00:00.
[[nodiscard]] QString shortTime(const QDateTime &instant, const QTimeZone &zone);
// "9–10:30a", "11:30a–1p" (the start's marker only when it differs from the end's), or
// "09:00–10:30".
[[nodiscard]] QString range(const QDateTime &start, const QDateTime &end, const QTimeZone &zone);
// The same on the clock given rather than the process's.
[[nodiscard]] QString shortTime(const QDateTime &instant, const QTimeZone &zone, bool twelveHour);
[[nodiscard]] QString range(const QDateTime &start, const QDateTime &end, const QTimeZone &zone,
                            bool twelveHour);

// The first `count` user-perceived characters of `text` ("Tom" of "Tomorrow"): never cuts a
// surrogate pair, a letter from its accents or an emoji sequence apart.
[[nodiscard]] QString firstCharacters(QStringView text, int count);

} // namespace WidgetTime
