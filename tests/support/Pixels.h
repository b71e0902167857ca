#pragma once

// Counting pixels of a kind in a rendered picture.

#include <QColor>
#include <QImage>

namespace testing_support {

// How many pixels are a strong red: today's weekday, an ongoing time, the no-access symbol.
inline int redPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            if (color.red() > 180 && color.green() < 110 && color.blue() < 110)
                ++count;
        }
    }
    return count;
}

} // namespace testing_support
