#include "Graphemes.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace Graphemes {
namespace {

// More than any character of a living script or emoji sequence takes.
constexpr qsizetype kMaxUnitsPerCharacter = 16;

} // namespace

QString leading(const QString &text, qsizetype count)
{
    const qsizetype maxUnits = count * kMaxUnitsPerCharacter;
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count && end < text.size(); ++taken) {
        const qsizetype next = boundaries.toNextBoundary();
        if (next < 0 || next > maxUnits)
            break;
        end = next;
    }
    if (end == 0 && count > 0 && !text.isEmpty()) {
        // The first character alone is longer than the room: its first code points.
        end = std::min(text.size(), maxUnits);
        if (end < text.size() && text.at(end - 1).isHighSurrogate())
            --end;
    }
    return text.first(end);
}

} // namespace Graphemes
