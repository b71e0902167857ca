#pragma once

// One page of the four-week grid: four weeks of seven day cells from a week start, with a
// divider after every cell but the last of a week and after every week. The weeks share the
// page's height. Events come from the calendar store, read again at each change of its
// revision; "today" is taken from the clock whenever the page is built.

#include "MonthDayCell.h"

#include "UI/DayCalendar.h"
#include "UI/ViewClock.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>

class CalendarStore;

class FourWeeksPage : public QWidget {
    Q_OBJECT

public:
    // `store` must outlive the page. `calendar` gives the user's calendar at each build.
    FourWeeksPage(CalendarStore &store, ViewClock clock, std::function<DayCalendar()> calendar,
                  QWidget *parent = nullptr);

    // Shows the four weeks from `start` (a week start), read from the store at once.
    void setStart(const QDateTime &start);
    [[nodiscard]] QDateTime start() const { return m_start; }

    // The 28 cells, week by week.
    [[nodiscard]] const QList<MonthDayCell *> &cells() const { return m_cells; }
    // Paints the cells' pictures while the page waits off screen, so its first frame on
    // screen only moves pictures.
    void prepare();
    // The cell under a point of the page; null between pages or off the grid.
    [[nodiscard]] MonthDayCell *cellAt(const QPoint &point) const;
    // How often the page read its days from the store, and how long the last read took.
    [[nodiscard]] quint64 builds() const { return m_builds; }
    [[nodiscard]] qint64 lastBuildNs() const { return m_lastBuildNs; }

Q_SIGNALS:
    void daySelected(const QDateTime &day);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Reads the page's days and events and hands them to the cells.
    void build();
    void placeCells();

    CalendarStore &m_store;
    ViewClock m_clock;
    std::function<DayCalendar()> m_calendar;
    QDateTime m_start;
    QList<MonthDayCell *> m_cells;
    quint64 m_builds = 0;
    qint64 m_lastBuildNs = 0;
};
