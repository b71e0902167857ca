#pragma once

// One day column of the time grid's body: the day's hour lines, and one tile per timed event
// placed by the overlap layout. The canvas gives the column its geometry and then calls
// configure(); the column lays its tiles out again only when the day, the events or the
// geometry that tiles depend on changed, so a column kept while the grid scrolls costs
// nothing. Tiles are pooled: the pool only grows, and tiles it does not need are hidden.
// Main thread.

#include "TimeGridMetrics.h"
#include "TimeGridSegment.h"
#include "UI/DayCalendar.h"

#include "CalEvent.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <optional>

class TimeGridEventView;

class TimeGridColumnView : public QWidget {
    Q_OBJECT

public:
    explicit TimeGridColumnView(DayCalendar calendar, QWidget *parent = nullptr);

    // The calendar that cuts the day into segments; the canvas keeps it equal to its own.
    void setCalendar(const DayCalendar &calendar);
    // The system zone as the canvas last read it, which the tiles' times are shown in: a new
    // one, like a new locale, lays the tiles out again at the next configure().
    void setTimeZoneId(const QByteArray &zone);
    [[nodiscard]] const DayCalendar &calendar() const { return m_calendar; }

    // Shows `day` with `events` (all-day ones among them are skipped). Call after setting the
    // column's geometry: its width the column width, its height the metrics' content height.
    void configure(const QDateTime &day, const QList<CalEvent> &events,
                   const TimeGridMetrics &metrics);

    // While the grid stretches its hours, tiles show their pictures scaled instead of drawing
    // them again at every step; the canvas has them sharpened once it is off.
    void setStretching(bool on);
    [[nodiscard]] bool isStretching() const { return m_stretching; }

    // The event of the topmost visible tile at `point` (column coordinates); a tile's hit
    // area reaches one pixel above and below it.
    [[nodiscard]] std::optional<CalEvent> event(const QPointF &point) const;

    [[nodiscard]] const QDateTime &day() const { return m_day; }
    [[nodiscard]] const QList<CalEvent> &events() const { return m_events; }
    [[nodiscard]] const TimeGridMetrics &metrics() const { return m_metrics; }
    // The tile pool, in creation order (later tiles lie above earlier ones).
    [[nodiscard]] const QList<TimeGridEventView *> &tiles() const { return m_tiles; }
    // How often the tiles were laid out: what reconfigurations cost.
    [[nodiscard]] int layoutCount() const { return m_layoutCount; }

Q_SIGNALS:
    // One of the column's tiles was activated.
    void activated(const CalEvent &event);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutEvents();
    void nameDay(const QDateTime &day);
    void placeMarker();

    QDateTime m_day; // invalid until the first configuration, so that one always lays out
    QList<CalEvent> m_events;
    // The events cut to the day, kept while the day, the events and the zone stay: a new hour
    // height (a pinch step) only places them anew.
    std::optional<QList<TimeGridSegment>> m_segments;
    TimeGridMetrics m_metrics;
    QList<TimeGridEventView *> m_tiles;
    DayCalendar m_calendar;
    QWidget *m_marker = nullptr; // only with TimeGridDebug::markers()
    int m_layoutCount = 0;
    QByteArray m_zoneId;
    QString m_localeName;
    bool m_textsChanged = false; // the zone or the locale of the tiles' times
    bool m_stretching = false;
};
