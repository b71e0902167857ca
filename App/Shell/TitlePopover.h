#pragma once

// The small panel under the window title: a row of tiles, one per view mode, and a month
// calendar with "Today", two quick ways of moving. It decides nothing itself: it reports the
// mode or day the user chose, and whoever opened it applies the choice and closes it.
//
// A Qt::Popup frame: a click outside closes it (and sends `dismissed`). In the month
// calendar the arrow keys and the month buttons only move through the calendar; a day is
// chosen by a click or by Enter, and only a day other than the one chosen last counts.

#include "UI/DayCalendar.h"
#include "UI/ViewClock.h"
#include "ViewMode.h"

#include <QDate>
#include <QDateTime>
#include <QFrame>

#include <functional>

class QCalendarWidget;
class QPushButton;

class TitlePopover : public QFrame {
    Q_OBJECT

public:
    // `mode`: the mode shown, whose tile is marked. `day`: the day on screen, which the month
    // calendar starts on. The clock gives "Today"; days are counted in the calendar given.
    TitlePopover(ViewMode mode, const QDateTime &day, ViewClock clock = systemClock(),
                 std::function<DayCalendar()> calendar = &DayCalendar::current,
                 QWidget *parent = nullptr);

    // Shows the popover below `anchor` (global coordinates), centred on it and kept on the
    // anchor's screen.
    void popup(const QRect &anchor);

    // The day the month calendar holds as chosen.
    [[nodiscard]] QDate picked() const { return m_picked; }

Q_SIGNALS:
    // A tile was pressed, also the tile of the mode shown.
    void modeChosen(ViewMode mode);
    // The start of the chosen day: a day other than the last one chosen in the calendar, or
    // today from "Today" (always).
    void dayChosen(const QDateTime &day);
    // The popover was hidden, by a click outside or by its owner.
    void dismissed();

protected:
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Plain weekdays and weekend days; today marked.
    void markDays();
    void choose(QDate day);

    ViewClock m_clock;
    std::function<DayCalendar()> m_calendar;
    QDate m_picked;
    QCalendarWidget *m_month = nullptr;
    QWidget *m_currentTile = nullptr;
};
