/*
 * Builds one text key from a start and an optional end, each taken from milliseconds, so instants
 * a millisecond apart give different keys.
 */
#include "NewEventRange.h"

#include <array>
#include <charconv>

namespace {

QString decimal(double value)
{
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc())
        return QStringLiteral("0.0");
    // to_chars writes no terminating zero, so the length comes from the end pointer. For
    // 1773061200 it writes "1773061200", which gains ".0" below.
    QString text = QString::fromLatin1(buffer.data(), end - buffer.data());
    // A whole number keeps a fractional part, as a double's text does.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n')
        && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

double secondsSince1970(const QDateTime &instant)
{
    return static_cast<double>(instant.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

QString NewEventRange::id() const
{
    const double endSeconds = end ? secondsSince1970(*end) : 0.0;
    return decimal(secondsSince1970(start)) + u'-' + decimal(endSeconds);
}
