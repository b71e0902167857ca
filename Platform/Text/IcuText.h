#pragma once

// Texts across the boundary with ICU: both sides hold UTF-16, so each is a copy of the units.

#include <QString>
#include <QStringView>

#include <unicode/unistr.h>

namespace IcuText {

[[nodiscard]] inline icu::UnicodeString toIcu(QStringView text)
{
    return {reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size())};
}

[[nodiscard]] inline QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace IcuText
