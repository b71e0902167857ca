#pragma once

// Where views read the current instant: the system clock in the application, a fixed or
// stepped clock in tests and previews. A view takes one when it is made and asks it whenever
// it needs "now" (today's highlight, the now line, "Today").

#include <QDateTime>

#include <functional>

using ViewClock = std::function<QDateTime()>;

// The system's current local time.
[[nodiscard]] ViewClock systemClock();
// Always `instant`.
[[nodiscard]] ViewClock fixedClock(const QDateTime &instant);
