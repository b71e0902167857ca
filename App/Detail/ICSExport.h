#pragma once

// Sharing one event as an iCalendar file: one VCALENDAR holding one VEVENT, written for other
// programs to import. Only writes; nothing here reads iCalendar.
//
// A "calendar" here is the Gregorian calendar in a time zone: all-day dates and the day of an
// occurrence are reckoned in it. Pass QTimeZone::systemTimeZone() for the user's own.

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>
#include <QUrl>

#include <optional>

// The fields of an event that the export writes.
struct ICSEvent {
    QString uid; // stable identifier of the event; an occurrence's date is added to it
    QString title;
    QDateTime start;
    QDateTime end;
    bool isAllDay = false;
    std::optional<QString> location;
    std::optional<QString> notes;
    std::optional<QUrl> url;
    // The date of this occurrence when the event repeats or is a detached occurrence.
    std::optional<QDateTime> occurrence;

    friend bool operator==(const ICSEvent &, const ICSEvent &) = default;
};

[[nodiscard]] size_t qHash(const ICSEvent &event, size_t seed = 0) noexcept;

namespace ICS {

// Replaces the whole content of `folder` (removed first, then created with its parents) with
// one file named fileName(event.title), written atomically. `folder` must be a folder of the
// caller's own: whatever it held is deleted. Returns the file's absolute path, or nothing with
// the file system's message in `error` (the folder may then be left empty). An empty path is
// refused without touching anything.
[[nodiscard]] std::optional<QString> write(const ICSEvent &event, const QString &folder,
                                           QString *error = nullptr);

// A file name for an event with this title, ending in ".ics": the characters that file
// systems or shells reject (/ \ : ? * " < > |, controls, line breaks) become spaces, runs of
// whitespace collapse to one space, leading full stops go (no hidden files), at most 60
// user-perceived characters are kept, and the whole name stays within 200 bytes of UTF-8 (cut
// between characters) so that it fits every file system's limit. "Event.ics" when nothing is
// left.
[[nodiscard]] QString fileName(QStringView title);

// The whole iCalendar text: lines folded and ended by CR LF, the last one too. `stamp` is the
// DTSTAMP; all-day dates and an all-day occurrence's date are reckoned in `zone`.
[[nodiscard]] QString calendar(const ICSEvent &event, const QDateTime &stamp,
                               const QTimeZone &zone);

// "YYYYMMDD": the date of the instant in `zone`.
[[nodiscard]] QString date(const QDateTime &instant, const QTimeZone &zone);

// "YYYYMMDDTHHMMSSZ": the instant in UTC, whole seconds (a fraction is dropped).
[[nodiscard]] QString utc(const QDateTime &instant);

// A TEXT value escaped: backslash, comma and semicolon get a backslash, a line break (CR, LF
// or CR LF) becomes "\n", tabs stay, and every other control character is dropped.
[[nodiscard]] QString text(QStringView value);

// One content line folded so that no physical line exceeds 75 octets of UTF-8: CR LF and a
// space go in before the character that would overflow; a character is never split.
[[nodiscard]] QString fold(QStringView line);

} // namespace ICS
