#pragma once

// Locale-aware pieces of the detail texts that Qt does not format: durations, ordinal
// numbers, joined lists, weekday and month names and generic zone names, all from ICU so
// that they match the dates and times of the same sheet. Formatters are costly to make and
// are kept per locale. Main thread only.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace LocaleTexts {

// A span of time in whole units, the largest first.
struct Span {
    qint64 weeks = 0;
    qint64 days = 0;
    qint64 hours = 0;
    qint64 minutes = 0;
};

// The span in full words with units of value zero left out ("1 hour, 30 minutes",
// "2 weeks"); "0 minutes" when all are zero. "" when ICU cannot format for the locale.
[[nodiscard]] QString duration(const Span &span, const QLocale &locale);

// The number as an ordinal in the locale ("1st", "22nd", "3."); the plain decimal number when
// the locale has no ordinal form.
[[nodiscard]] QString ordinal(int number, const QLocale &locale);

// The items joined as the locale joins a list of things ("A, B, and C" in en_US, "A, B and C"
// in en_GB).
[[nodiscard]] QString joined(const QStringList &items, const QLocale &locale);

// The full name of a weekday (1 Sunday … 7 Saturday, taken modulo 7) and of a month (1 …
// 12, taken modulo 12), as used inside a date.
[[nodiscard]] QString weekdayName(int weekday, const QLocale &locale);
[[nodiscard]] QString monthName(int month, const QLocale &locale);

// The zone's generic name ("Pacific Time", "Central European Time"); the zone's identifier
// when ICU has no name for it.
[[nodiscard]] QString genericZoneName(const QTimeZone &zone, const QLocale &locale);

} // namespace LocaleTexts
