#pragma once

// The calendar that views count days in: the user's time zone, the locale's first day of the
// week and its weekend. Day arithmetic keeps the wall-clock time, so adding a day to 09:00
// gives 09:00 of the next day across a change of daylight saving time, and a wall time that a
// change skips moves to the first moment after the gap.
//
// A value: take `current()` afresh where the rules say "the user's current calendar", so a
// change of zone or locale shows at the next use. Tests build one for a pinned zone and locale.

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QTimeZone>

#include <optional>

class DayCalendar {
public:
    // The process's local time (which follows TZ) with the default locale's week.
    [[nodiscard]] static DayCalendar current();
    // `zone` absent: the process's local time.
    DayCalendar(std::optional<QTimeZone> zone, const QLocale &locale);

    // Whether the day lies in the years the calendar counts in (1 to 9999).
    [[nodiscard]] static bool handles(QDate day);

    [[nodiscard]] Qt::DayOfWeek firstDayOfWeek() const { return m_firstDayOfWeek; }
    [[nodiscard]] const std::optional<QTimeZone> &zone() const { return m_zone; }

    // The instant expressed in this calendar's zone.
    [[nodiscard]] QDateTime local(const QDateTime &instant) const;
    // The day that holds the instant.
    [[nodiscard]] QDate date(const QDateTime &instant) const;
    [[nodiscard]] QDateTime startOfDay(QDate day) const;
    [[nodiscard]] QDateTime startOfDay(const QDateTime &instant) const;
    [[nodiscard]] bool isSameDay(const QDateTime &a, const QDateTime &b) const;

    // The wall time on `day`; a time a daylight-saving change skips gives the first moment
    // after the gap. Invalid for an invalid day or time.
    [[nodiscard]] QDateTime at(QDate day, QTime time) const;
    // The first moment strictly after `instant` whose wall-clock minute is 0, the next whole
    // hour: 15:00 after 14:00 and after 14:20. Across a daylight-saving change it is the first
    // such moment that exists (03:00 after 01:30 on the night the clock skips 02:00). None
    // past the years the calendar handles.
    [[nodiscard]] std::optional<QDateTime> nextWholeHour(const QDateTime &instant) const;
    // Noon of the instant's day: the safe point to count whole days from, since days of 23 or
    // 25 hours never move it onto another day.
    [[nodiscard]] QDateTime noon(const QDateTime &instant) const;

    // `days` days later (earlier when negative) at the same wall time; none when the result
    // leaves the years the calendar handles (1 to 9999).
    [[nodiscard]] std::optional<QDateTime> addDays(const QDateTime &instant, int days) const;
    // Whole days from the day of `from` to the day of `to`.
    [[nodiscard]] qint64 daysBetween(const QDateTime &from, const QDateTime &to) const;

    // The locale's weekend: the days that are not its working days.
    [[nodiscard]] bool isWeekend(QDate day) const;
    [[nodiscard]] bool isWeekend(Qt::DayOfWeek weekday) const;
    // The weekday of column `column` (0 to 6) of a week that starts on firstDayOfWeek().
    [[nodiscard]] Qt::DayOfWeek weekdayOfColumn(int column) const;
    // The first day of the week that holds `day`, after the locale's first day of the week.
    [[nodiscard]] QDate weekStart(QDate day) const;

private:
    std::optional<QTimeZone> m_zone;
    Qt::DayOfWeek m_firstDayOfWeek = Qt::Monday;
    QList<Qt::DayOfWeek> m_workDays;
};
