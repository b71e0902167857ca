#pragma once

// The sizes, in points, that the agenda widget has on a phone's home and lock screens, for
// the phone screen nearest to the one the application runs on. The widget gallery lays out
// its previews with them; a device-independent pixel stands for a point.

#include <QSizeF>

class QWidget;

struct WidgetSizes {
    QSizeF small;           // the small home-screen widget (square)
    QSizeF medium;          // the medium one: as high as the small one
    QSizeF large;           // the large one: as wide as the medium one
    QSizeF rectangular;     // the rectangular lock-screen widget
    qreal inlineWidth = 0;  // the width given to the inline lock-screen widget
    qreal cornerRadius = 0; // the corner radius of a home-screen widget
    qreal spacing = 0;      // the gap between two small widgets side by side

    // The screen assumed when there is none to measure.
    static constexpr qreal kFallbackScreenWidth = 402;
    static constexpr qreal kFallbackScreenHeight = 874;

    // The sizes of the phone screen nearest to width × height (the sum of the differences of
    // both sides); of screens at equal distance the larger phone wins. A screen at least as
    // large as the largest phone, such as a desktop display, gets the largest phone's sizes.
    [[nodiscard]] static WidgetSizes forScreen(qreal width, qreal height);

    // The same for a screen's bounds in either orientation: the shorter side is the width, so
    // a landscape screen counts as portrait.
    [[nodiscard]] static WidgetSizes forBounds(const QSizeF &bounds);

    // The sizes for the screen that shows `window` (the primary screen when it is null or not
    // on a screen yet), measured on each call from the screen's available size. With no screen
    // at all, the fallback screen's sizes.
    [[nodiscard]] static WidgetSizes current(const QWidget *window = nullptr);

    friend bool operator==(const WidgetSizes &, const WidgetSizes &) = default;
};
