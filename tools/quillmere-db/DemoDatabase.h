#pragma once

// A demo calendar database: iCloud-, Google- and Exchange-like accounts, a local account,
// subscribed and birthday calendars, mirrored calendars, series with exceptions,
// invitations and the oddities real producers write. The output is a pure function of the
// scale and the anchor day, byte for byte, so benchmarks and tests can rely on it.

#include <QDate>
#include <QString>

namespace demo {

// Bounds of --scale. Scale 1 writes about kItemsPerScale item files.
inline constexpr int kMaxScale = 100;
inline constexpr int kItemsPerScale = 2000;
// Bounds of the anchor's year: iCalendar years have four digits, and the demo reaches back
// twenty years.
inline constexpr int kMinAnchorYear = 1900;
inline constexpr int kMaxAnchorYear = 2999;

// The iCloud and Google copies of the family calendar carry the same events; the third
// calendar shares only some of them.
inline constexpr char kMirroredCalendar[] = "icloud/family";
inline constexpr char kMirrorCalendar[] = "google/morgan.family.4f7c2a@group.calendar.google.com";
inline constexpr char kPartialMirrorCalendar[] = "google/jamie.morgan@gmail.com";

struct Options {
    int scale = 1; // 1 … kMaxScale
    QDate anchor;  // the day the demo centres on; events spread a year either side
};

struct Result {
    bool ok = false;
    QString error;     // why nothing (or not everything) was written
    int itemFiles = 0; // the .ics files written
};

// The Monday of the week that holds `today`: the default anchor, so that the demo looks
// alive around the current day.
[[nodiscard]] QDate defaultAnchor(const QDate &today);

// Writes the demo database below `root`, which must be missing or an empty folder: a
// folder with anything in it is refused and left untouched.
[[nodiscard]] Result generate(const QString &root, const Options &options);

// The same around this week's Monday. Returns an error text, or an empty text on success.
[[nodiscard]] QString generate(const QString &root, int scale);

} // namespace demo
