#include "WidgetSizes.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A phone screen and its widgets' own measures; the other sizes follow from them.
struct PhoneScreen {
    qreal width;
    qreal height;
    qreal smallSide;
    qreal mediumWidth;
    qreal largeHeight;
    QSizeF rectangular;
    qreal cornerRadius;
};

// The inline widget is this much wider than the rectangular one.
constexpr qreal kInlineExtraWidth = 60;

// Largest phone first: it also wins a tie, and it serves every larger screen.
constexpr std::array<PhoneScreen, 6> kPhoneScreens{{
    {440, 956, 170, 364, 382, {172, 76}, 27.94},
    {430, 932, 170, 364, 382, {172, 76}, 27.94},
    {402, 874, 164.33, 349.67, 365, {166, 74}, 27.94},
    {393, 852, 158, 338, 354, {160, 72}, 21.67},
    {390, 844, 158, 338, 354, {160, 72}, 21.67},
    {375, 812, 155, 329, 345, {157, 72}, 21.67},
}};

WidgetSizes sizesOf(const PhoneScreen &screen)
{
    WidgetSizes sizes;
    sizes.small = QSizeF(screen.smallSide, screen.smallSide);
    sizes.medium = QSizeF(screen.mediumWidth, screen.smallSide);
    sizes.large = QSizeF(screen.mediumWidth, screen.largeHeight);
    sizes.rectangular = screen.rectangular;
    sizes.inlineWidth = screen.rectangular.width() + kInlineExtraWidth;
    sizes.cornerRadius = screen.cornerRadius;
    // Two small widgets and their gap span exactly the width of a medium one.
    sizes.spacing = screen.mediumWidth - 2 * screen.smallSide;
    return sizes;
}

} // namespace

WidgetSizes WidgetSizes::forScreen(qreal width, qreal height)
{
    const PhoneScreen *nearest = nullptr;
    qreal nearestDistance = 0;
    for (const PhoneScreen &screen : kPhoneScreens) {
        const qreal distance = std::abs(screen.width - width) + std::abs(screen.height - height);
        // Only a strictly nearer screen replaces the best so far (NaN never does).
        if (nearest == nullptr || distance < nearestDistance) {
            nearest = &screen;
            nearestDistance = distance;
        }
    }
    return sizesOf(*nearest);
}

WidgetSizes WidgetSizes::current(const QWidget *window)
{
    const QScreen *screen = window != nullptr ? window->screen() : nullptr;
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return forScreen(kFallbackScreenWidth, kFallbackScreenHeight);
    return forBounds(screen->availableSize());
}

WidgetSizes WidgetSizes::forBounds(const QSizeF &bounds)
{
    return forScreen(std::min(bounds.width(), bounds.height()),
                     std::max(bounds.width(), bounds.height()));
}
