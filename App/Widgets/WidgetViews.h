#pragma once

// The agenda widget in every widget family, and the view that chooses among them.

#include "CalEvent.h"
#include "Weather.h"
#include "WidgetKit/WidgetFamily.h"
#include "WidgetPalette.h"

#include <QDateTime>
#include <QList>
#include <QUrl>
#include <QWidget>

#include <optional>

// The whole agenda widget for one family: the no-access view without calendar access, else the
// family's agenda view over `events` as they stand at `now`. It lays itself out for the size it
// is given, shown or not, so a host can render it into an image right after resizing it.
class QuillmereWidgetContent : public QWidget {
    Q_OBJECT

public:
    QuillmereWidgetContent(WidgetFamily family, const QDateTime &now, const QList<CalEvent> &events,
                           bool hasAccess, const std::optional<DayForecast> &weather, bool standBy,
                           QWidget *parent = nullptr);

    [[nodiscard]] WidgetFamily family() const { return m_family; }

    // What the host sets: the reader's text size, how it renders colours, and whether it
    // shows the placeholder look (texts as rounded bars) while the real content is not ready.
    void setTypeSize(DynamicTypeSize size);
    void setRenderingMode(WidgetRenderingMode mode);
    void setRedacted(bool redacted);

    // The day link opened by a click at `position`: a linked row's or header's, else the
    // widget's own.
    [[nodiscard]] QUrl linkAt(const QPoint &position) const;
    // The link opened by a click outside every link: today's day link.
    [[nodiscard]] QUrl widgetURL() const;

private:
    WidgetFamily m_family;
    QDateTime m_now;
};
