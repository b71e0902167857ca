#pragma once

// A fixed light or dark desktop palette for widget tests, so pixels and screenshots do not
// depend on the machine's theme. `lightWindow` lets a grouped form use its grey background.

#include <QColor>
#include <QPalette>

namespace testing_support {

inline QPalette screenshotPalette(bool dark, QColor lightWindow = QColor(0xfa, 0xfa, 0xfa))
{
    QPalette result;
    const QColor window = dark ? QColor(0x1e, 0x1e, 0x1e) : lightWindow;
    const QColor text = dark ? QColor(0xf2, 0xf2, 0xf7) : QColor(0x1c, 0x1c, 0x1e);
    result.setColor(QPalette::Window, window);
    result.setColor(QPalette::WindowText, text);
    result.setColor(QPalette::Base, dark ? QColor(0x2c, 0x2c, 0x2e) : QColor(Qt::white));
    result.setColor(QPalette::AlternateBase,
                    dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xf2, 0xf2, 0xf7));
    result.setColor(QPalette::Text, text);
    result.setColor(QPalette::Button, window);
    result.setColor(QPalette::ButtonText, text);
    result.setColor(QPalette::Highlight, dark ? QColor(10, 132, 255) : QColor(0, 122, 255));
    result.setColor(QPalette::HighlightedText, Qt::white);
    return result;
}

} // namespace testing_support
