#pragma once

// The time grid's live days. A day of the strip is its column in the body and its header in
// the band, held together under the day's column index. Only the days near the view are
// live; a day that leaves the kept range is parked, hidden, in one pool, and the next day
// needed takes the last one parked. New widgets are made only while the pool is empty.
//
// The strip knows no dates, events or metrics: the canvas configures the days make() hands
// out and says where the live days go. Main thread.

#include <QList>
#include <QMap>
#include <QRect>

#include <functional>

class TimeGridColumnView;
class TimeGridHeaderView;

// One live day: its column and its header, both children of the canvas.
struct TimeGridDay {
    TimeGridColumnView *column = nullptr;
    TimeGridHeaderView *header = nullptr;
};

class TimeGridStrip {
public:
    // Makes a new day's widgets when the pool has none.
    using Maker = std::function<TimeGridDay()>;

    explicit TimeGridStrip(Maker maker);

    // The live days by column index, lowest first.
    [[nodiscard]] const QMap<int, TimeGridDay> &days() const { return m_days; }
    [[nodiscard]] bool contains(int index) const { return m_days.contains(index); }
    // Day `index`'s column and header; none while the day is not live.
    [[nodiscard]] TimeGridColumnView *column(int index) const;
    [[nodiscard]] TimeGridHeaderView *header(int index) const;
    // How many parked days wait in the pool, and how many days' widgets were ever made.
    [[nodiscard]] qsizetype poolSize() const { return m_pool.size(); }
    [[nodiscard]] int made() const { return m_made; }

    // Parks every live day.
    void park();
    // Parks the live days outside `first`...`last`.
    void keep(int first, int last);
    // Parks day `index`, if it is live.
    void park(int index);
    // Numbers the live days `shift` lower, after the strip's first day moved `shift` days on.
    void rebase(int shift);
    // Moves every live day to the left edge of `rect(index)`: its column to the rectangle's
    // top left, its header to the top of the band. Moving configures nothing.
    void place(const std::function<QRect(int)> &rect) const;
    // Day `index`, live from now on: parked widgets when there are any, new ones otherwise,
    // hidden until the canvas has configured them. `index` must not be live yet.
    TimeGridDay make(int index);

private:
    void parkDay(const TimeGridDay &day);

    Maker m_maker;
    QMap<int, TimeGridDay> m_days;
    QList<TimeGridDay> m_pool; // hidden, reused last in first out
    int m_made = 0;
};
