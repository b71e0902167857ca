/*
 * Answers whether markers are on from an override, or else from a setting cached at first need.
 */
#include "TimeGridDebug.h"

#include "Defaults/UserDefaults.h"

#include <QString>

#include <optional>

namespace TimeGridDebug {
namespace {

std::optional<bool> &overridden()
{
    static std::optional<bool> value;
    return value;
}

} // namespace

bool markers()
{
    // Tests that an override exists, not its value, so false also wins.
    if (overridden())
        return *overridden();
    static const bool fromSettings =
        UserDefaults::standard().boolValue(QStringLiteral("uiTestMarkers")).value_or(false);
    return fromSettings;
}

void overrideMarkers(bool on)
{
    overridden() = on;
}

} // namespace TimeGridDebug
