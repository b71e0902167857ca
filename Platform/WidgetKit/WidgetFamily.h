#pragma once

// The sizes a widget host can show a widget in: the home screen's small, medium, large and
// extra-large widgets, and the lock screen's circular, rectangular and inline ones.

enum class WidgetFamily {
    SystemSmall,
    SystemMedium,
    SystemLarge,
    SystemExtraLarge,
    AccessoryCircular,
    AccessoryRectangular,
    AccessoryInline,
};
