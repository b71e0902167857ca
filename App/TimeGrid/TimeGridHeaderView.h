#pragma once

// One day's header tile above its column: the weekday (or the month on the first of a
// month), the day number (white on a red disc on today) and the day's all-day events as
// chips, the last row becoming a "+N" overflow chip when they do not all fit.
//
// Dates are read in the calendar the canvas hands in, the same one its columns use, so a
// header and its column always agree on the day even while the system's zone changes.
// The canvas sets the four inputs and calls rebuild() only when one of them changed.
// The day number is the header's accessible element: a button named after the full date,
// with ", today" on today, and the identifier "header-<day key>". Main thread.

#include "TimeGridMetrics.h"
#include "UI/DayCalendar.h"

#include "CalEvent.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QList>
#include <QStaticText>
#include <QWidget>

#include <optional>

class TimeGridChipView;

// The day number: a button for screen readers, drawn over the today disc. Its colour comes
// from its palette when it is painted, so that it follows a change of the colour scheme.
class TimeGridDayNumber : public QAbstractButton {
    Q_OBJECT

public:
    explicit TimeGridDayNumber(QWidget *parent = nullptr);
    void setToday(bool today) { m_today = today; }
    void setWeekend(bool weekend) { m_weekend = weekend; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_today = false;
    bool m_weekend = false;
    QStaticText m_shown; // the number laid out, for the text and font it was made for
    QFont m_shownFont;
};

class TimeGridHeaderView : public QWidget {
    Q_OBJECT

public:
    struct Hit {
        enum class Kind { Event, More, Day };
        Kind kind = Kind::Day;
        std::optional<CalEvent> event; // for Event
    };

    explicit TimeGridHeaderView(DayCalendar calendar, QWidget *parent = nullptr);

    // The inputs; rebuild() shows them.
    QDateTime day;
    QList<CalEvent> allDay;
    TimeGridMetrics metrics;
    bool isToday = false;
    void setCalendar(const DayCalendar &calendar) { m_calendar = calendar; }
    [[nodiscard]] const DayCalendar &calendar() const { return m_calendar; }

    // Lays the whole tile out again, chips included.
    void rebuild();

    // What a point (header coordinates) hits: a chip (its area reaching one pixel above and
    // below it), else the date row, else nothing.
    [[nodiscard]] std::optional<Hit> hit(const QPointF &point) const;

    [[nodiscard]] QString weekdayText() const { return m_weekdayText; }
    [[nodiscard]] const QFont &weekdayFont() const { return m_weekdayFont; }
    [[nodiscard]] QRect weekdayRect() const { return m_weekdayRect; }
    [[nodiscard]] TimeGridDayNumber *number() const { return m_number; }
    // The chip pool, in creation order; hidden chips are unused.
    [[nodiscard]] const QList<TimeGridChipView *> &chips() const { return m_chips; }
    [[nodiscard]] int rebuildCount() const { return m_rebuildCount; }

Q_SIGNALS:
    // A screen reader activated a chip or the day number: what a click there would hit.
    // Pointer clicks do not come here: the chips and the number let them through to the
    // canvas, which hit-tests them with hit().
    void activated(const TimeGridHeaderView::Hit &hit);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setTexts(QDate date, bool weekend);
    void layoutDateRow();
    void layoutChips();

    DayCalendar m_calendar;
    QWidget *m_marker = nullptr; // only with TimeGridDebug::markers()
    TimeGridDayNumber *m_number = nullptr;
    QList<TimeGridChipView *> m_chips;
    QString m_weekdayText;
    QFont m_weekdayFont;
    QStaticText m_weekdayShown; // the weekday as drawn: elided to its place, laid out once
    QRect m_weekdayRect;
    bool m_weekend = false;
    int m_rebuildCount = 0;
};
