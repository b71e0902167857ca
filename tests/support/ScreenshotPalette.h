#pragma once

// A fixed light or dark desktop palette for widget tests, so pixels and screenshots do not
// depend on the machine's theme. `lightWindow` lets a grouped form use its grey background.
// Screenshots go to the folder QUILLMERE_SCREENSHOT_DIR names, when it is set.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QString>

#include <cstdlib>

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

// One screenshot of a table of them: the palette, the window's size and the file's name.
struct Shot {
    bool dark;
    QSize size;
    const char *name;
};

// Saves `image` as `name` in the screenshot folder; true when saved or when no folder is set.
inline bool saveScreenshot(const QImage &image, const QString &name)
{
    const char *folder = std::getenv("QUILLMERE_SCREENSHOT_DIR");
    return !folder || image.save(QDir(QString::fromLocal8Bit(folder)).filePath(name));
}

} // namespace testing_support
