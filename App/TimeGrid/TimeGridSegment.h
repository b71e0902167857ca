#pragma once

// The part of a timed event that falls on one day, in minutes since the day's start: what a
// day column lays out as a tile.

#include "CalEvent.h"
#include "UI/DayCalendar.h"

#include <QDateTime>
#include <QList>

struct TimeGridSegment {
    CalEvent event;
    // Minutes since the start of the day by the wall clock, 0 to 1440, fractional (seconds
    // count as sixtieths); endMinute is never below startMinute.
    double startMinute = 0;
    double endMinute = 0;
    bool continuesBefore = false; // the event starts before this day
    bool continuesAfter = false;  // the event ends after this day

    // The segments of the timed events among `events` that touch the day holding `day`, in
    // the order of the events. All-day events are skipped. An event ending exactly at midnight
    // does not touch the next day; one of zero length touches the day in which it lies. Empty
    // when the day lies outside the years the calendar handles.
    [[nodiscard]] static QList<TimeGridSegment>
    segments(const QList<CalEvent> &events, const QDateTime &day, const DayCalendar &calendar);

    friend bool operator==(const TimeGridSegment &, const TimeGridSegment &) = default;
};
