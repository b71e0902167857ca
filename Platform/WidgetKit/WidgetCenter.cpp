/*
 * Counts a reload before announcing it, so receivers read the new count.
 */
#include "WidgetCenter.h"

WidgetCenter &WidgetCenter::shared()
{
    static WidgetCenter center;
    return center;
}

void WidgetCenter::reloadAllTimelines()
{
    ++m_reloadCount;
    Q_EMIT allTimelinesReloadRequested();
}
