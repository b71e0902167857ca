#pragma once

// Text handed to PCRE without its per-match UTF-16 check must be valid UTF-16. Checking once
// and repairing keeps a loop of matches linear: each match would otherwise check the whole
// text again.

#include <QString>
#include <QStringView>

namespace detail_text {

// The text with every lone surrogate (from a damaged file) replaced by U+FFFD; positions and
// length stay the same.
[[nodiscard]] inline QString withValidUtf16(QStringView text)
{
    QString repaired = text.toString();
    for (qsizetype i = 0; i < repaired.size(); ++i) {
        const QChar c = repaired[i];
        if (c.isHighSurrogate() && i + 1 < repaired.size() && repaired[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            repaired[i] = QChar::ReplacementCharacter;
    }
    return repaired;
}

} // namespace detail_text
