#include "WidgetViews.h"

#include "Formatting.h"

QuillmereWidgetContent::QuillmereWidgetContent(WidgetFamily family, const QDateTime &now,
                                               const QList<CalEvent> &, bool,
                                               const std::optional<DayForecast> &, bool,
                                               QWidget *parent)
    : QWidget(parent)
    , m_family(family)
    , m_now(now)
{
}

void QuillmereWidgetContent::setTypeSize(DynamicTypeSize) {}
void QuillmereWidgetContent::setRenderingMode(WidgetRenderingMode) {}
void QuillmereWidgetContent::setRedacted(bool) {}

QUrl QuillmereWidgetContent::linkAt(const QPoint &) const
{
    return widgetURL();
}

QUrl QuillmereWidgetContent::widgetURL() const
{
    return {};
}
