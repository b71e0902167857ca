#pragma once

// Date and time texts for views, in the current locale (QLocale()) and the process's local
// time zone unless told otherwise. Patterns come from ICU skeletons ("jm", "yMMMM", "EEE",
// …): ICU picks the order, separators and hour cycle the locale uses; a view that must adjust
// a locale's pattern asks for it and formats with the adjusted pattern. Formatters are costly
// to make, so they are kept per locale, zone and skeleton or pattern. Main thread only.
//
// Texts that must follow a given locale and zone rather than the process's (the event detail,
// which shows an event in its own zone too) use the overloads that take both.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimeZone>

namespace DateTexts {

// The instant in the pattern the locale uses for `skeleton`; "" for an invalid instant or a
// skeleton ICU rejects.
[[nodiscard]] QString format(const QDateTime &instant, QStringView skeleton);

// The range from `from` to `to` in the locale's interval form for `skeleton` ("9:00 – 10:30
// AM", "3–5 March 2026"); fields the two ends share are written once. "" when either end is
// invalid or ICU rejects the skeleton.
[[nodiscard]] QString interval(const QDateTime &from, const QDateTime &to, QStringView skeleton);

// The same two in a given locale and zone. A zone ICU does not know by name (Qt's
// "UTC+05:30") is written by its offset; an invalid zone gives "".
[[nodiscard]] QString format(const QDateTime &instant, QStringView skeleton, const QLocale &locale,
                             const QTimeZone &zone);
[[nodiscard]] QString interval(const QDateTime &from, const QDateTime &to, QStringView skeleton,
                               const QLocale &locale, const QTimeZone &zone);

// The pattern `locale` uses for `skeleton` ("h:mm a" for "jmm" in English (US)); "" when
// ICU rejects the skeleton. Patterns are kept per locale and skeleton.
[[nodiscard]] QString bestPattern(QStringView skeleton, const QLocale &locale = QLocale());

// The instant in `pattern` itself (its letters taken as they stand, not as a skeleton), in
// `locale`, in the zone `zoneId` ("UTC") or, when that is empty, the process's local time
// zone; "" for an invalid instant or a pattern ICU rejects.
[[nodiscard]] QString formatPattern(const QDateTime &instant, QStringView pattern,
                                    const QLocale &locale = QLocale(), const QString &zoneId = {});

// The locale's markers for the morning and the afternoon ("AM", "PM"); empty when ICU has no
// data for the locale.
[[nodiscard]] QStringList amPmSymbols(const QLocale &locale);

// The time without a date, shortened: hours and minutes ("9:05 AM", "09:05").
[[nodiscard]] QString shortTime(const QDateTime &instant);
// The full month name and the year ("March 2026", "März 2026").
[[nodiscard]] QString monthAndYear(const QDateTime &instant);
// The abbreviated weekday in upper case ("TUE", "DI").
[[nodiscard]] QString weekdayAbbreviation(const QDateTime &instant);

} // namespace DateTexts
