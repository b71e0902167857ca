#pragma once

// Texts as the views draw them on one line at a baseline.

#include <QString>

namespace DrawnText {

// The text on one line, every white space a plain space: a line break in a title or place
// (a place's name above its address, say) would otherwise vanish and run the words together.
[[nodiscard]] inline QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c.isSpace())
            c = u' ';
    }
    return text;
}

} // namespace DrawnText
