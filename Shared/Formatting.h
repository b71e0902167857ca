#pragma once

// Day keys and day links: how a day is named in text. A day key ("2026-03-03") names a day
// in links, stored forecasts, accessibility identifiers and the launch switch "anchor"; a
// day link (quillmere://day/2026-03-03) opens the application on a day from outside.
//
// Days are Gregorian days in the process's local time zone, both when a key is written and
// when it is read, so the two always agree. Keys and links arrive from other programs, so
// reading them never trusts the text: anything that does not name a day from year 1 to 9999
// gives nothing.

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace Fmt {

// "yyyy-MM-dd" (printf "%04d-%02d-%02d") of the instant's local date; "" for an invalid
// instant.
[[nodiscard]] QString dayKey(const QDateTime &instant);

// The local start of the day a key names. The text is split at "-" with empty pieces
// dropped; pieces that read as whole decimal numbers (ASCII digits, an optional leading "+")
// are taken in order and the others skipped; exactly three must result: year, month, day.
// Out-of-range months and days roll over (2026-02-30 is 2 March 2026). Nothing when the
// count is not three, a number is too large for 64 bits, or the day falls outside the years
// 1 to 9999.
[[nodiscard]] std::optional<QDateTime> parseDayKey(QStringView text);

// One piece of a text that should hold a whole decimal number: ASCII digits after an optional
// "+" or "-". Anything else (blanks, fractions, other scripts' digits) is no number; a number
// beyond 64 bits says so, so that the caller can refuse the whole text.
struct WholeNumber {
    enum class Kind { NotANumber, Number, TooLarge };
    Kind kind = Kind::NotANumber;
    qint64 value = 0;
};
[[nodiscard]] WholeNumber readWholeNumber(QStringView piece);

} // namespace Fmt

namespace DeepLink {

// quillmere://day/<day key of the instant>.
[[nodiscard]] QUrl day(const QDateTime &instant);

// The day a day link opens, read from the link's text as it arrived: the scheme must be
// "quillmere" and the host "day", both exactly (case-sensitive), and the last path component
// must be a day key. Extra path components before it are ignored. Nothing for any other text.
[[nodiscard]] std::optional<QDateTime> parse(QStringView link);
[[nodiscard]] inline std::optional<QDateTime> parse(const QString &link)
{
    return parse(QStringView(link));
}

// The same for a link that was already made into a QUrl. QUrl lower-cases the scheme and the
// host when it parses, so this overload cannot reject "Quillmere://DAY/..." as the text
// overload does; prefer the text whenever it is at hand.
[[nodiscard]] std::optional<QDateTime> parse(const QUrl &link);

} // namespace DeepLink
