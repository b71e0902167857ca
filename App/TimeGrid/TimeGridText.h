#pragma once

// The time grid's texts: an event's time range, the compact time (hours and minutes without a
// day-period marker), the hour gutter's labels, and the title as the tiles lay it out. All in
// the current locale and the process's local time zone unless a locale is given.

#include "CalEvent.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace TimeGridText {

// Titles longer than this are cut before they are laid out: text layout costs grow with the
// text, and a tile shows a few lines at most.
inline constexpr qsizetype kMaxTitleLength = 500;

// The event's time range: the locale's interval form ("9:00 – 10:30 AM") when it starts and
// ends on the same day, otherwise the two times joined by " – ", never with dates, also
// for an event that ends exactly at midnight.
[[nodiscard]] QString timeRange(const CalEvent &event);

// The locale's hours-and-minutes pattern with its day-period fields removed ("h:mm" for
// English (US), "HH:mm" for English (UK)); "HH:mm" when the locale gives none or nothing is
// left. Quoted literal text is kept as it stands.
[[nodiscard]] QString compactPattern(const QLocale &locale = QLocale());
// The same rule for a given hours-and-minutes pattern of a locale ("" when it has none).
[[nodiscard]] QString compactPatternFrom(const QString &localePattern);
// The instant in the compact pattern of the current locale ("9:05", "21:05").
[[nodiscard]] QString compactTime(const QDateTime &instant);

// The gutter's 25 labels for the hours 0 through 24: "12a", "1a" … "11p", "12a" where the
// locale marks the day's halves "AM"/"PM" (or "a.m."/"p.m."); the locale's 24-hour form
// "00:00" … "23:00", "00:00" where it uses no marker; else the locale's own hour form.
[[nodiscard]] QStringList hourTexts(const QLocale &locale);

// The title as tiles lay it out: at most kMaxTitleLength characters, never splitting a
// surrogate pair.
[[nodiscard]] QString layoutTitle(const QString &title);

} // namespace TimeGridText
