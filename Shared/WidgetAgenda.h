#pragma once

// What the agenda widgets show: today's events and those of the later days up to two weeks
// ahead, the day labels and empty-state notes, a spoken summary, and the compact clock texts
// of the widget rows. A plain value, built once per render from the display events given; it
// does no input or output and may be built and read on any thread.

#include "CalEvent.h"

#include <QDateTime>
#include <QList>
#include <QString>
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

    // `zone` is the user's calendar: every day computation of the agenda uses it.
    WidgetAgenda(const QList<CalEvent> &events, const QDateTime &now, const QTimeZone &zone);

    QDateTime now;
    Day today;
    QList<Day> upcoming; // later days before the horizon that hold events, in order
    bool todayIsDone = false;
    QTimeZone zone;

    [[nodiscard]] QString emptyTodayNote() const;
    [[nodiscard]] static QString nothingAheadNote();
    [[nodiscard]] QString label(const QDateTime &day) const;
    [[nodiscard]] QList<Section> sections() const;
    [[nodiscard]] QList<Section> upcomingSections() const;
    [[nodiscard]] QList<Section> withClosingNote(const QList<Section> &sections) const;
    [[nodiscard]] QString accessibilitySummary(int limit) const;
    [[nodiscard]] QString describe(const CalEvent &event) const;
    [[nodiscard]] QList<CalEvent> nextTimedEvents() const;
    [[nodiscard]] static QList<CalEvent> sampleEvents(const QDateTime &now, const QTimeZone &zone);
};

// The compact clock texts of the widget rows: "9a", "12:30p", "9–10:30a" on a 12-hour clock,
// "09:00", "09:00–10:30" on a 24-hour one.
namespace WidgetTime {

// Whether the current locale reads the clock in 12 hours; decided once per process.
[[nodiscard]] bool uses12h();
[[nodiscard]] QString shortTime(const QDateTime &instant, const QTimeZone &zone);
[[nodiscard]] QString range(const QDateTime &start, const QDateTime &end, const QTimeZone &zone);

} // namespace WidgetTime
