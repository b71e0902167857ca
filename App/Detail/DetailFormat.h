#pragma once

// The texts of the event detail: the date and time lines of an event, the note on the event's
// own time zone, the sentences of a recurrence rule and of alarms, the first web link of a
// text, the address behind a participant's link, the initials of an avatar and plain text
// made from HTML notes. Pure functions without state; the event finder uses them too.
//
// "calendar" is the Gregorian calendar in the given zone: days, years and clock times are
// reckoned there. Dates, times, durations, lists and names come from ICU in the given locale,
// so one sheet never mixes spacings (ICU writes U+202F before "AM" and U+2009 around the dash
// of a range). The words added around them ("Every", "All day", "before", "until" …) are
// English whatever the locale. Main thread only (the formatters are cached).

#include "CalendarDatabase/CalendarTypes.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringView>
#include <QTimeZone>
#include <QUrl>

#include <optional>

namespace DetailFormat {

// The two lines that say when an event takes place.
struct When {
    QString date; // "Monday, Jan 5, 2026"; for a timed event over several days, its start
    QString time; // "9:00 – 10:30 AM", "All day", "All day · 3 days", or the end

    friend bool operator==(const When &, const When &) = default;
};

// The date line and the time line of an event in `calendar`. An event that ends at midnight
// belongs to the day before (its last instant is a second before its end). An end before the
// start reads as the start. All-day events read "All day", over several days with their
// count; a timed event over several days reads as a range whose first line ends with " –".
[[nodiscard]] When when(const QDateTime &start, const QDateTime &end, bool allDay,
                        const QTimeZone &calendar, const QLocale &locale);

// The event's times in its own zone followed by the zone's generic name ("6:00 – 7:30 AM
// Pacific Time"), when that zone's offset differs from the calendar's at the start or the
// end; otherwise nothing. Nothing for no zone.
[[nodiscard]] std::optional<QString> timeZoneNote(const QDateTime &start, const QDateTime &end,
                                                  const std::optional<QTimeZone> &eventZone,
                                                  const QTimeZone &calendar, const QLocale &locale);

// The zone worth a note among the zones of an event's copies (absent: a floating copy). UTC
// and its aliases ("Etc/…", "GMT…", "UTC…", "UCT", "Universal", "Zulu", "Greenwich") say
// nothing of where an event is and are left out, while a real zone at offset zero (London in
// winter) stays. Nothing when no zone is left or when any zone left has the calendar's offset
// at the start; else the first zone left.
[[nodiscard]] std::optional<QTimeZone> eventZone(const QList<std::optional<QTimeZone>> &zones,
                                                 const QDateTime &start, const QTimeZone &calendar);

// A sentence for a recurrence rule: "Every weekday", "Every 2 weeks on Monday and Wednesday,
// until Mar 3, 2026", "Every month on the second to last Friday", "Every year on the 5th in
// March, 10 times". A frequency the sentence has no word for reads "Repeats". Weekday and
// month names follow `locale`; lists are joined in the user's locale (QLocale()).
[[nodiscard]] QString recurrence(const caldb::RecurrenceRule &rule, const QTimeZone &calendar,
                                 const QLocale &locale);

// An alarm given as an offset in seconds from the event's start (negative: before). For a
// timed event: "At time of event" under 30 seconds, else the span in words and "before" or
// "after" ("1 hour, 30 minutes before"). For an all-day event the offset counts from the
// start of its day: "On the day at 9:00 AM", "1 day before at 9:00 AM", "2 days after at …".
[[nodiscard]] QString alarm(double offset, bool allDay, const QDateTime &start,
                            const QTimeZone &calendar, const QLocale &locale);

// An alarm at a fixed instant: its date abbreviated and its time shortened.
[[nodiscard]] QString alarm(const QDateTime &date, const QTimeZone &calendar,
                            const QLocale &locale);

// The first link in the text when it is a web link (http or https). Nothing when the text has
// no link or when its first link is of another kind (an e-mail address), even if a web link
// follows.
[[nodiscard]] std::optional<QUrl> link(QStringView text);

// The address of a mailto link: the text before the first "?" (the query holds the subject and
// such), percent escapes decoded. Nothing for another scheme or an empty address
// ("mailto:?subject=Hi").
[[nodiscard]] std::optional<QString> email(const QUrl &url);

// Up to two upper-case letters for an avatar: the first characters of the first two words of
// a name ("Ada Lovelace" → "AL"), or of the first word of an address ("ada.l@x.org" → "A").
// Words are split at spaces, full stops, at signs and low lines. "" for an empty name.
[[nodiscard]] QString initials(QStringView name);

// Notes as plain text. Notes that hold HTML tags (as invitations from Google or Outlook do)
// lose their markup: an anchor becomes its label and target, line breaks, paragraph ends and
// list items become line ends and bullets, and character entities are decoded last, so
// "&amp;lt;" ends as "&lt;". Notes without such tags keep their text; only line ends are
// made uniform and the ends trimmed. Linear in the length of the notes.
//
// The result is plain text and may contain "<" and "&" (decoded "&lt;script&gt;" reads
// "<script>"). Every label that shows it, or any other event data, must render it as plain
// text (Qt::PlainText, QLabel::setTextFormat), never as rich text: the notes come from
// whoever sent the invitation.
[[nodiscard]] QString plainNotes(QStringView notes);

} // namespace DetailFormat
