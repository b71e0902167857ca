#pragma once

// The row of weekday initials above the four-week grid, from the calendar's first day of the
// week. Weekend days (the locale's, like the work week's) are fainter than working days.
// Screen readers skip it: every day cell names its own weekday.

#include "UI/DayCalendar.h"

#include <QWidget>

#include <functional>

class WeekdayHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPadding = 4; // above and below the initials

    explicit WeekdayHeader(std::function<DayCalendar()> calendar, QWidget *parent = nullptr);

    // The weekday of column 0 to 6, and whether it shows as a weekend day.
    [[nodiscard]] Qt::DayOfWeek weekday(int column) const;
    [[nodiscard]] bool isDimmed(int column) const;
    [[nodiscard]] QString symbol(int column) const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<DayCalendar()> m_calendar;
};
