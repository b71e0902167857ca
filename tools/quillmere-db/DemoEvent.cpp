/*
 * Turns in-memory demo events into the text of one iCalendar file, imitating the habits of the
 * program that supposedly produced it. Control enters at `renderItem`, which writes the calendar
 * header, then the time zone definitions, then the events in the order given. The chosen
 * `Producer` is passed down through the helpers and decides which properties appear and how they
 * are spelled. Everything is appended to a single `IcsText`, so the order of calls is the order of
 * lines in the file, and each `begin` needs its matching `end`. No clock or random source is read
 * here: all times come from the events themselves.
 */
#include "DemoEvent.h"

#include "IcsText.h"

namespace demo {

namespace {

// One time zone definition. `tzid` is the key `zoneBlock` looks up and must equal the TZID line
// inside `lines`, because events refer to the zone by that name.
struct ZoneText {
    const char *tzid;
    const char *lines; // '\n'-separated, written with CRLF
};

// As Apple (IANA names) and Outlook (Windows names) write them.
constexpr ZoneText kZones[] = {
    {"America/New_York", "BEGIN:VTIMEZONE\n"
                         "TZID:America/New_York\n"
                         "BEGIN:DAYLIGHT\n"
                         "TZOFFSETFROM:-0500\n"
                         "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\n"
                         "DTSTART:20070311T020000\n"
                         "TZNAME:EDT\n"
                         "TZOFFSETTO:-0400\n"
                         "END:DAYLIGHT\n"
                         "BEGIN:STANDARD\n"
                         "TZOFFSETFROM:-0400\n"
                         "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\n"
                         "DTSTART:20071104T020000\n"
                         "TZNAME:EST\n"
                         "TZOFFSETTO:-0500\n"
                         "END:STANDARD\n"
                         "END:VTIMEZONE\n"},
    {"Europe/Lisbon", "BEGIN:VTIMEZONE\n"
                      "TZID:Europe/Lisbon\n"
                      "BEGIN:DAYLIGHT\n"
                      "TZOFFSETFROM:+0000\n"
                      "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\n"
                      "DTSTART:19960331T010000\n"
                      "TZNAME:WEST\n"
                      "TZOFFSETTO:+0100\n"
                      "END:DAYLIGHT\n"
                      "BEGIN:STANDARD\n"
                      "TZOFFSETFROM:+0100\n"
                      "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n"
                      "DTSTART:19961027T020000\n"
                      "TZNAME:WET\n"
                      "TZOFFSETTO:+0000\n"
                      "END:STANDARD\n"
                      "END:VTIMEZONE\n"},
    {"Europe/Paris", "BEGIN:VTIMEZONE\n"
                     "TZID:Europe/Paris\n"
                     "BEGIN:DAYLIGHT\n"
                     "TZOFFSETFROM:+0100\n"
                     "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\n"
                     "DTSTART:19810329T020000\n"
                     "TZNAME:CEST\n"
                     "TZOFFSETTO:+0200\n"
                     "END:DAYLIGHT\n"
                     "BEGIN:STANDARD\n"
                     "TZOFFSETFROM:+0200\n"
                     "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\n"
                     "DTSTART:19961027T030000\n"
                     "TZNAME:CET\n"
                     "TZOFFSETTO:+0100\n"
                     "END:STANDARD\n"
                     "END:VTIMEZONE\n"},
    {"Eastern Standard Time", "BEGIN:VTIMEZONE\n"
                              "TZID:Eastern Standard Time\n"
                              "BEGIN:STANDARD\n"
                              "DTSTART:16010101T020000\n"
                              "TZOFFSETFROM:-0400\n"
                              "TZOFFSETTO:-0500\n"
                              "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=1SU;BYMONTH=11\n"
                              "END:STANDARD\n"
                              "BEGIN:DAYLIGHT\n"
                              "DTSTART:16010101T020000\n"
                              "TZOFFSETFROM:-0500\n"
                              "TZOFFSETTO:-0400\n"
                              "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=2SU;BYMONTH=3\n"
                              "END:DAYLIGHT\n"
                              "END:VTIMEZONE\n"},
    {"Tokyo Standard Time", "BEGIN:VTIMEZONE\n"
                            "TZID:Tokyo Standard Time\n"
                            "BEGIN:STANDARD\n"
                            "DTSTART:16010101T000000\n"
                            "TZOFFSETFROM:+0900\n"
                            "TZOFFSETTO:+0900\n"
                            "END:STANDARD\n"
                            "END:VTIMEZONE\n"},
};

// The lookup is an exact, case-sensitive match on the identifier. "America/New_York" and "Eastern
// Standard Time" are therefore separate entries, although both describe US Eastern rules.
QByteArray zoneBlock(const QByteArray &tzid)
{
    for (const ZoneText &zone : kZones) {
        // Each bare line feed becomes CRLF here, so the table must hold no carriage returns of its
        // own or they would be doubled.
        if (tzid == zone.tzid)
            return QByteArray(zone.lines).replace("\n", "\r\n");
    }
    // Reached only for an identifier missing from `kZones`. Debug builds stop here; where asserts
    // are compiled out, the empty result leaves the file without that definition.
    Q_ASSERT_X(false, "zoneBlock", "a zone the demo does not describe");
    return {};
}

// The switch has no default case, so a compiler can warn when a new `Producer` is not handled. The
// empty return after it only covers values outside the enumeration.
QByteArray prodId(Producer producer)
{
    switch (producer) {
    case Producer::Apple:
        return "-//Apple Inc.//macOS 14.5//EN";
    case Producer::Google:
        return "-//Google Inc//Google Calendar 70.9054//EN";
    case Producer::Exchange:
        return "Microsoft Exchange Server 2010";
    case Producer::Local:
        return "-//Quillmere//Quillmere Calendar//EN";
    case Producer::Feed:
        return "-//Holiday Feeds//US Holidays 1.0//EN";
    case Producer::Birthdays:
        return "-//Quillmere//Birthdays//EN";
    }
    return {};
}

// Builds the property name with the parameter its value needs. An invalid time marks an all-day
// date and gives `;VALUE=DATE`. A timed value in a named zone gets a TZID, as in
// `DTSTART;TZID=...`. UTC (zone "Z") and floating times (empty zone) get no parameter. Pair it
// with `whenValue` on the same `When`, or name and value will disagree.
QByteArray whenName(QByteArrayView property, const When &when)
{
    QByteArray name(property.data(), property.size());
    if (!when.time.isValid())
        name += ";VALUE=DATE";
    else if (!when.zone.isEmpty() && when.zone != "Z")
        name += ";TZID=" + paramValue(QString::fromUtf8(when.zone));
    return name;
}

// The zone matters only when there is a time: "Z" adds the UTC suffix, while a named zone is left
// to the parameter from `whenName`. An all-day value is the bare date, whatever its zone says.
QByteArray whenValue(const When &when)
{
    QByteArray value = dateText(when.date);
    if (when.time.isValid()) {
        value += timeText(when.time);
        if (when.zone == "Z")
            value += 'Z';
    }
    return value;
}

// Always marked as UTC without any conversion, so the stamp's date and time must already be in
// UTC.
QByteArray stampValue(const Stamp &stamp)
{
    return dateText(stamp.date) + timeText(stamp.time) + 'Z';
}

// Each producer spells an offset in its own way: Google "-P0DT0H30M0S", the others "-PT30M".
QByteArray triggerValue(Producer producer, int minutesBefore)
{
    // Google spells out every unit, even zeros. 1500 minutes gives 1500 / 1440 = 1 day, 1500 %
    // 1440 / 60 = 1 hour and 1500 % 60 = 0 minutes: "-P1DT1H0M0S". The minus sign is fixed text
    // here and below, so `minutesBefore` must not be negative.
    if (producer == Producer::Google) {
        return "-P" + QByteArray::number(minutesBefore / 1440) + "DT"
               + QByteArray::number(minutesBefore % 1440 / 60) + 'H'
               + QByteArray::number(minutesBefore % 60) + "M0S";
    }
    // Whole days must be tested before whole hours, since every multiple of 1440 is also a
    // multiple of 60: 1440 gives "-P1D", not "-PT24H". Zero lands here too and gives "-P0D".
    if (minutesBefore % 1440 == 0)
        return "-P" + QByteArray::number(minutesBefore / 1440) + 'D';
    // Hours are not split into days: 1500 minutes gives "-PT25H". Anything with odd minutes falls
    // through to the last form, so 90 gives "-PT90M".
    if (minutesBefore % 60 == 0)
        return "-PT" + QByteArray::number(minutesBefore / 60) + 'H';
    return "-PT" + QByteArray::number(minutesBefore) + 'M';
}

QByteArray alarmDescription(Producer producer)
{
    switch (producer) {
    case Producer::Google:
        return "This is an event reminder";
    case Producer::Exchange:
        return "REMINDER";
    default:
        return "Reminder";
    }
}

// Writes one VALARM per entry in `alarmMinutes`, then at most one that fires at a fixed moment.
void addAlarms(IcsText &ics, Producer producer, const VEvent &event)
{
    const QByteArray trigger = producer == Producer::Exchange ? "TRIGGER;RELATED=START" : "TRIGGER";
    for (const int minutes : event.alarmMinutes) {
        ics.begin("VALARM");
        ics.add("ACTION", "DISPLAY");
        ics.add("DESCRIPTION", alarmDescription(producer));
        ics.add(trigger, triggerValue(producer, minutes));
        ics.end("VALARM");
    }
    // This trigger is a UTC date-time, not an offset, so it needs the VALUE parameter: a plain
    // TRIGGER is read as a duration.
    if (event.absoluteAlarm) {
        ics.begin("VALARM");
        ics.add("ACTION", "DISPLAY");
        ics.add("DESCRIPTION", alarmDescription(producer));
        ics.add("TRIGGER;VALUE=DATE-TIME", stampValue(*event.absoluteAlarm));
        ics.end("VALARM");
    }
}

// Addresses must come without a scheme, because "mailto:" is put in front of them here.
void addPeople(IcsText &ics, const VEvent &event)
{
    if (event.organizer) {
        ics.add("ORGANIZER;CN=" + paramValue(QString::fromUtf8(event.organizer->name)),
                QByteArray("mailto:") + event.organizer->address);
    }
    for (const Attendee &attendee : event.attendees) {
        QByteArray name = "ATTENDEE;CUTYPE=" + QByteArray(attendee.cutype);
        name += ";ROLE=" + QByteArray(attendee.role);
        name += ";PARTSTAT=" + QByteArray(attendee.partstat);
        // A reply is requested only from people who have not answered yet.
        if (qstrcmp(attendee.partstat, "NEEDS-ACTION") == 0)
            name += ";RSVP=TRUE";
        name += ";CN=" + paramValue(QString::fromUtf8(attendee.person.name));
        ics.add(name, QByteArray("mailto:") + attendee.person.address);
    }
}

// Transparency wins over status: a tentative event that is also transparent is FREE. Any other
// status, even a cancelled one, counts as BUSY.
QByteArray busyStatus(const VEvent &event)
{
    if (event.transparent)
        return "FREE";
    return event.status == "TENTATIVE" ? "TENTATIVE" : "BUSY";
}

// Writes one VEVENT. A series master and a changed occurrence take the same path; what sets them
// apart is which of the optional fields are filled.
void addEvent(IcsText &ics, Producer producer, const VEvent &event)
{
    const bool google = producer == Producer::Google;
    const bool apple = producer == Producer::Apple;
    const bool exchange = producer == Producer::Exchange;

    ics.begin("VEVENT");
    ics.add("UID", event.uid);
    ics.add("DTSTAMP", stampValue(event.stamp));
    // Both properties reuse the DTSTAMP moment, so the three never contradict each other.
    if (apple || google) {
        ics.add("CREATED", stampValue(event.stamp));
        ics.add("LAST-MODIFIED", stampValue(event.stamp));
    }
    ics.add(whenName("DTSTART", event.start), whenValue(event.start));
    // Without DTEND, iCalendar takes an all-day event to last one day and a timed event to end
    // when it starts.
    if (event.end)
        ics.add(whenName("DTEND", *event.end), whenValue(*event.end));
    // Names the occurrence of the series that this event replaces, by its original start rather
    // than its new one.
    if (event.recurrenceId)
        ics.add(whenName("RECURRENCE-ID", *event.recurrenceId), whenValue(*event.recurrenceId));
    if (!event.rrule.isEmpty())
        ics.add("RRULE", event.rrule);
    // Extra and excluded dates get one property each instead of a comma-separated list, so every
    // date carries its own zone or date-only parameter.
    for (const When &date : event.rdates)
        ics.add(whenName("RDATE", date), whenValue(date));
    for (const When &date : event.exdates)
        ics.add(whenName("EXDATE", date), whenValue(date));
    ics.addText("SUMMARY", event.title);
    // Google writes the two texts even when they are empty.
    if (!event.location.isEmpty() || google)
        ics.addText("LOCATION", event.location);
    if (!event.notes.isEmpty() || google)
        ics.addText("DESCRIPTION", event.notes);
    if (!event.htmlNotes.isEmpty())
        ics.addText("X-ALT-DESC;FMTTYPE=text/html", event.htmlNotes);
    if (!event.url.isEmpty())
        ics.add(apple ? "URL;VALUE=URI" : "URL", event.url);
    if (!event.geo.isEmpty())
        ics.add("GEO", event.geo);
    // An empty status is left out, except for Google, where it becomes CONFIRMED.
    if (!event.status.isEmpty())
        ics.add("STATUS", event.status);
    else if (google)
        ics.add("STATUS", "CONFIRMED");
    addPeople(ics, event);
    ics.add("TRANSP", event.transparent ? "TRANSPARENT" : "OPAQUE");
    ics.add("SEQUENCE", QByteArray::number(event.sequence));
    if (exchange) {
        ics.add("CLASS", "PUBLIC");
        ics.add("PRIORITY", "5");
        ics.add("X-MICROSOFT-CDO-BUSYSTATUS", busyStatus(event));
    }
    if (apple && !event.location.isEmpty())
        ics.add("X-APPLE-TRAVEL-ADVISORY-BEHAVIOR", "AUTOMATIC");
    addAlarms(ics, producer, event);
    ics.end("VEVENT");
}

} // namespace

// `zones` must name each zone the events use, once: the list is neither derived from the events
// nor checked for duplicates. Several events share one calendar object, which is how a series and
// its exceptions stay in one file.
QByteArray renderItem(Producer producer, const QList<VEvent> &events,
                      const QList<QByteArray> &zones)
{
    IcsText ics;
    ics.begin("VCALENDAR");
    ics.add("VERSION", "2.0");
    ics.add("PRODID", prodId(producer));
    if (producer == Producer::Apple || producer == Producer::Google)
        ics.add("CALSCALE", "GREGORIAN");
    for (const QByteArray &zone : zones)
        ics.addBlock(zoneBlock(zone));
    for (const VEvent &event : events)
        addEvent(ics, producer, event);
    ics.end("VCALENDAR");
    return ics.text();
}

} // namespace demo
