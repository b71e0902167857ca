#pragma once

// The events of the demo database as plain values, and how each kind of producer (Apple's
// and Google's servers, Exchange, our own writer, feeds) writes them as an item file.

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

#include <optional>

namespace demo {

enum class Producer { Apple, Google, Exchange, Local, Feed, Birthdays };

// A DTSTART-like value: a day (no time), or a wall-clock time that is floating (no zone),
// UTC (zone "Z") or in the zone its TZID names.
struct When {
    QDate date;
    QTime time;
    QByteArray zone;
};

// A UTC instant (DTSTAMP, absolute alarms).
struct Stamp {
    QDate date;
    QTime time;
};

struct Person {
    const char *name;
    const char *address;
};

struct Attendee {
    Person person;
    const char *partstat;
    const char *role = "REQ-PARTICIPANT";
    const char *cutype = "INDIVIDUAL";
};

struct VEvent {
    QByteArray uid;
    QString title;
    When start;
    std::optional<When> end;
    std::optional<When> recurrenceId;
    QByteArray rrule; // the value, without "RRULE:"
    QList<When> rdates;
    QList<When> exdates;
    QString location;
    QString notes;
    QString htmlNotes; // Outlook's X-ALT-DESC
    QByteArray url;
    QByteArray geo;
    QByteArray status; // CONFIRMED, TENTATIVE, CANCELLED, or empty
    std::optional<Person> organizer;
    QList<Attendee> attendees;
    QList<int> alarmMinutes; // display alarms, minutes before the start
    std::optional<Stamp> absoluteAlarm;
    bool transparent = false;
    Stamp stamp;
    int sequence = 0;
};

// One item file: a VCALENDAR with the VTIMEZONEs of `zones` (names of zones this file
// describes itself; others are left to the reader's zone database) and the events.
[[nodiscard]] QByteArray renderItem(Producer producer, const QList<VEvent> &events,
                                    const QList<QByteArray> &zones);

} // namespace demo
