#pragma once

// Measures text contrast as the web content accessibility guidelines do (relative luminance
// of sRGB colours, 1:1 to 21:1), independently of the application's own arithmetic, and lists
// the palette roles the forms and views draw text in, each over the backgrounds it lies on.

#include <QColor>
#include <QList>
#include <QPalette>
#include <QString>

#include <algorithm>
#include <cmath>

namespace testing_support {

// `text` blended over the opaque `background` by its alpha.
inline QColor blended(const QColor &text, const QColor &background)
{
    const double alpha = text.alphaF();
    const auto mix = [alpha](int top, int below) {
        return int(std::lround(alpha * top + (1 - alpha) * below));
    };
    return QColor(mix(text.red(), background.red()), mix(text.green(), background.green()),
                  mix(text.blue(), background.blue()));
}

inline double relativeLuminance(const QColor &color)
{
    const auto linear = [](int channel) {
        const double value = channel / 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.red()) + 0.7152 * linear(color.green())
           + 0.0722 * linear(color.blue());
}

// The contrast of `text` (blended when translucent) on the opaque `background`.
inline double contrastRatio(const QColor &text, const QColor &background)
{
    const double a = relativeLuminance(blended(text, background));
    const double b = relativeLuminance(background);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// One text role over one background role of a palette.
struct TextOnBackground {
    QString name; // "PlaceholderText on Window"
    double ratio;
};

// Every text role of `palette` that carries text (label, secondary label, links) over the
// window and the grouped background it lies on.
inline QList<TextOnBackground> textContrasts(const QPalette &palette)
{
    struct Role {
        const char *name;
        QPalette::ColorRole role;
    };
    const Role texts[]{{"WindowText", QPalette::WindowText},
                       {"Text", QPalette::Text},
                       {"PlaceholderText", QPalette::PlaceholderText},
                       {"Link", QPalette::Link}};
    const Role backgrounds[]{{"Window", QPalette::Window}, {"Base", QPalette::Base}};
    QList<TextOnBackground> result;
    for (const Role &text : texts) {
        for (const Role &background : backgrounds) {
            result.append({QString::fromLatin1(text.name) + QStringLiteral(" on ")
                               + QString::fromLatin1(background.name),
                           contrastRatio(palette.color(QPalette::Active, text.role),
                                         palette.color(QPalette::Active, background.role))});
        }
    }
    return result;
}

} // namespace testing_support
