#include "TimeGridColumnView.h"

#include "Appearance/Appearance.h"
#include "Formatting.h"
#include "Text/DateTexts.h"
#include "TimeGridDebug.h"
#include "TimeGridEventView.h"
#include "TimeGridLayout.h"
#include "TimeGridPaint.h"
#include "TimeGridSegment.h"
#include "UI/AccessibleRoles.h"

#include <QLocale>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinTileHeight = 13;
constexpr double kCompactColumn = 80; // narrower columns draw compact tiles
constexpr double kCompactTile = 56;   // and so do narrower tiles
constexpr int kHourLines = 25;

[[nodiscard]] bool sameGeometry(const TimeGridMetrics &a, const TimeGridMetrics &b)
{
    return a.hourHeight == b.hourHeight && a.columnWidth == b.columnWidth && a.gridTop == b.gridTop
           && a.startHour == b.startHour && a.endHour == b.endHour;
}

// A frame with each edge on a device pixel and at least one pixel wide and high.
[[nodiscard]] QRect pixelFrame(const QRectF &frame)
{
    // Widgets sit on whole device-independent pixels; rounding the edges (not the size)
    // keeps adjacent tiles from overlapping or leaving a gap.
    const int x0 = int(std::lround(frame.left()));
    const int x1 = int(std::lround(frame.right()));
    const int y0 = int(std::lround(frame.top()));
    const int y1 = int(std::lround(frame.bottom()));
    return QRect(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0));
}

} // namespace

TimeGridColumnView::TimeGridColumnView(DayCalendar calendar, QWidget *parent)
    : QWidget(parent)
    , m_calendar(std::move(calendar))
{
    setObjectName(QStringLiteral("timeGridColumn"));
    // The column paints its own background, so nothing beneath it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Columns live beside the page shown read as off screen there.
    AccessibleRoles::setClipped(*this);
    if (TimeGridDebug::markers()) {
        m_marker = new QWidget(this);
        m_marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void TimeGridColumnView::configure(const QDateTime &day, const QList<CalEvent> &events,
                                   const TimeGridMetrics &metrics)
{
    const bool sameDay = day == m_day;
    const bool sameEvents = sameDay && events == m_events;
    const QString localeName = QLocale().name();
    if (localeName != m_localeName) {
        m_localeName = localeName;
        m_textsChanged = true;
    }
    const bool geometryKept =
        sameGeometry(metrics, m_metrics) && m_layoutCount > 0 && !m_textsChanged;
    if (!sameEvents || m_textsChanged)
        m_segments.reset();
    m_textsChanged = false;
    if (!sameDay || !geometryKept)
        nameDay(day);
    m_day = day;
    m_events = events;
    m_metrics = metrics;
    if (!geometryKept) {
        update();
        layoutEvents();
    } else if (!sameEvents) {
        layoutEvents();
    }
    placeMarker();
}

void TimeGridColumnView::nameDay(const QDateTime &day)
{
    // Screen readers name the column, and with it its tiles, by its day, as its header does.
    const QDate date = m_calendar.date(day);
    setAccessibleName(date.isValid()
                          ? DateTexts::format(QDateTime(date, QTime(12, 0)), u"EEEEMMMMd")
                          : QString());
}

void TimeGridColumnView::setCalendar(const DayCalendar &calendar)
{
    if (calendar.zone() != m_calendar.zone())
        m_segments.reset();
    m_calendar = calendar;
}

void TimeGridColumnView::setTimeZoneId(const QByteArray &zone)
{
    if (zone == m_zoneId)
        return;
    m_zoneId = zone;
    m_textsChanged = true;
}

void TimeGridColumnView::placeMarker()
{
    if (!m_marker)
        return;
    m_marker->setGeometry(0, 0, width(), 1);
    // The key of the day in the column's own calendar, as its header names it.
    const QString name =
        QStringLiteral("column-") + Fmt::dayKey(QDateTime(m_calendar.date(m_day), QTime(12, 0)));
    m_marker->setObjectName(name);
    m_marker->setAccessibleName(name);
}

void TimeGridColumnView::layoutEvents()
{
    ++m_layoutCount;
    if (!m_segments)
        m_segments = TimeGridSegment::segments(m_events, m_day, m_calendar);
    const QList<TimeGridSegment> &segments = *m_segments;
    TimeGridLayout::Geometry geometry = TimeGridLayout::columnGeometry(m_metrics);
    geometry.minHeight = kMinTileHeight;
    QList<TimeGridBlock> blocks = TimeGridLayout::blocks(segments, geometry);

    while (m_tiles.size() < blocks.size()) {
        auto *tile = new TimeGridEventView(this);
        tile->setStretching(m_stretching);
        connect(tile, &TimeGridEventView::activated, this, &TimeGridColumnView::activated);
        m_tiles.append(tile);
    }
    // Higher layers go to later tiles, which lie above earlier ones.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const TimeGridBlock &a, const TimeGridBlock &b) { return a.z < b.z; });
    const bool narrow = m_metrics.columnWidth < kCompactColumn;
    for (qsizetype k = 0; k < blocks.size(); ++k) {
        TimeGridEventView *tile = m_tiles[k];
        const TimeGridBlock &block = blocks[k];
        const QRect frame = pixelFrame(block.frame);
        const QSize oldSize = tile->size();
        tile->setGeometry(frame);
        tile->resized(oldSize);
        QList<TimeGridRange> covered;
        const double shift = block.frame.top() - frame.top();
        for (const TimeGridRange &range : block.covered)
            covered.append({range.lower + shift, range.upper + shift});
        tile->setTextContext(m_zoneId, m_localeName);
        tile->configure(block.segment, narrow || block.frame.width() < kCompactTile,
                        block.depth > 0, covered);
        tile->show();
    }
    for (qsizetype k = blocks.size(); k < m_tiles.size(); ++k)
        m_tiles[k]->hide();
}

void TimeGridColumnView::setStretching(bool on)
{
    if (on == m_stretching)
        return;
    m_stretching = on;
    for (TimeGridEventView *tile : std::as_const(m_tiles))
        tile->setStretching(on);
}

std::optional<CalEvent> TimeGridColumnView::event(const QPointF &point) const
{
    for (auto it = m_tiles.crbegin(); it != m_tiles.crend(); ++it) {
        const TimeGridEventView *tile = *it;
        if (tile->isHidden() || !tile->event())
            continue;
        if (QRectF(tile->geometry()).adjusted(0, -1, 0, 1).contains(point))
            return tile->event();
    }
    return std::nullopt;
}

void TimeGridColumnView::paintEvent(QPaintEvent *event)
{
    // The hour lines: each one device pixel high on a whole device pixel, so they stay
    // sharp; all 25 are drawn, those outside the shown hours fall outside the column. They
    // are filled as rectangles, which the raster engine draws far faster than stroked lines.
    QPainter painter(this);
    const qreal pixel = 1 / std::max<qreal>(1, devicePixelRatioF());
    const QRectF clip = QRectF(event->rect()).adjusted(0, -1, 0, 1);
    const SemanticColors colors = Appearance::of(*this).colors;
    TimeGridPaint::fillInBands(painter, event->rect(), colors.background);
    const QColor color = colors.separator;
    const TimeGridMetrics &m = m_metrics;
    for (int hour = 0; hour < kHourLines; ++hour) {
        const qreal y = std::round(m.y(hour * 60) / pixel) * pixel;
        if (y + pixel < clip.top() || y > clip.bottom())
            continue;
        painter.fillRect(QRectF(0, y, m.columnWidth, pixel), color);
    }
    const qreal bottom = m.y(m.endHour * 60);
    TimeGridPaint::fillInBands(
        painter, QRectF(0, m.gridTop, pixel, bottom - m.gridTop).intersected(clip), color);
}
