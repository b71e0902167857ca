#pragma once

// The time grid's four stored settings: the hour height a pinch chose and the hours fitted to
// the screen. The day and week views read them; the settings form and the pinch write them
// and then tell the views through changed().

#include "TimeGridHours.h"

#include <QObject>
#include <QString>

#include <optional>

class UserDefaults;

namespace TimeGridSettings {

inline const QString kHourHeightKey = QStringLiteral("gridHourHeight");
inline const QString kFitHoursKey = QStringLiteral("gridFitHours");
inline const QString kFitStartKey = QStringLiteral("gridFitStartHour");
inline const QString kFitEndKey = QStringLiteral("gridFitEndHour");
constexpr bool kDefaultFitHours = true;
constexpr int kDefaultFitStart = 8;
constexpr int kDefaultFitEnd = 20;

struct Values {
    double hourHeight = 0; // 0 or less: not chosen, the grid picks its own
    bool fitHours = kDefaultFitHours;
    qint64 fitStart = kDefaultFitStart;
    qint64 fitEnd = kDefaultFitEnd;
};

[[nodiscard]] Values read(const UserDefaults &defaults);

// The fitted hours from stored values that may be out of range: the start within 0…23, the
// end at least one hour after it and at most 24.
[[nodiscard]] TimeGridHourRange clamped(qint64 start, qint64 end);

// What the canvas gets: the clamped range, or none when fitting is off.
[[nodiscard]] std::optional<TimeGridHourRange> fitHours(const Values &values);
// The stored hour height, none when not chosen.
[[nodiscard]] std::optional<double> hourHeight(const Values &values);

// Tells the open views that a setting was written.
class Notifier : public QObject {
    Q_OBJECT

public:
    [[nodiscard]] static Notifier &instance();

Q_SIGNALS:
    void changed();
};

} // namespace TimeGridSettings
