#pragma once

// The four-weeks mode: a row of weekday initials above a horizontally paged grid of four-week
// pages. The pages are laid out 240 weeks either side of a centre week, one every four weeks;
// only the page on screen and its two neighbours exist as widgets, so opening the view reads
// two or three months from the store, not a hundred.
//
// Paging (a swipe, a horizontal wheel, showNext()/showPrevious()) writes the new page's first
// day to the anchor and reports it with anchorChanged(). setAnchor() is how the root view
// moves the grid: it slides to the anchor's page when that page is laid out, and otherwise
// lays the pages out afresh around it and shows it at once; it does not report the anchor
// back. A click on a day reports that day with daySelected(); the grid never selects an
// event.
//
// The view is the grid's one Tab stop. It holds a focused day, drawn with a ring while the
// view has the keyboard focus: Left and Right move it by a day, Up and Down by a week, the
// grid paging (and the anchor following) when it leaves the page on screen; Return or Space
// report it with daySelected() as a click does. Days past the calendar's ends stop it. A
// screen reader is told of the focused day's cell. While the store still reads the database the
// grid lies under a loading indicator, so its days do not pass for days without events. Main
// thread.

#include "FourWeeksModel.h"

#include "UI/DayCalendar.h"
#include "UI/ModeView.h"
#include "UI/ViewClock.h"

#include <QDateTime>
#include <QPoint>

#include <array>
#include <functional>
#include <optional>

class CalendarStore;
class FourWeeksPage;
class LoadingIndicator;
class MonthDayCell;
class QVariantAnimation;
class WeekdayHeader;

class FourWeeksView : public ModeView {
    Q_OBJECT

public:
    // How long a slide to another page takes.
    static constexpr int kSlideMs = 250;
    // How far, in page widths, a swipe must go to turn the page.
    static constexpr qreal kSwipeThreshold = 0.25;

    // Opens on the page of the anchor's week, the middle one (today's for an invalid anchor).
    // `store` must outlive the view.
    FourWeeksView(CalendarStore &store, const QDateTime &anchor, ViewClock clock = systemClock(),
                  QWidget *parent = nullptr);
    ~FourWeeksView() override;

    [[nodiscard]] QDateTime anchor() const override { return m_anchor; }
    // An invalid anchor is ignored.
    void setAnchor(const QDateTime &anchor) override;

    // Pages as a swipe does: the anchor follows.
    void showNext();
    void showPrevious();

    [[nodiscard]] const FourWeeks::Pager &pager() const { return m_pager; }
    // The index, in pager().pages, of the page on screen (the one a slide started from while
    // it runs).
    [[nodiscard]] qsizetype currentPage() const { return m_current; }
    // The page widgets, whichever pages they hold.
    [[nodiscard]] QList<FourWeeksPage *> pageWidgets() const;
    // The widget of the page on screen.
    [[nodiscard]] FourWeeksPage *visiblePage() const;
    [[nodiscard]] bool isAnimating() const;
    // The day the keys move from and open: on the page on screen, at the start of its day.
    [[nodiscard]] QDateTime focusedDay() const;
    // The cell of the focused day on the page on screen.
    [[nodiscard]] MonthDayCell *focusedCell() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    [[nodiscard]] DayCalendar calendar() const { return m_calendarSource(); }
    // Gives the page on screen and its neighbours a widget each; the others are let go.
    void ensurePages();
    // Places the page widgets for the current offset; those off screen are hidden.
    void layoutPages();
    [[nodiscard]] qreal visualPosition(qsizetype page) const;
    [[nodiscard]] FourWeeksPage *widgetFor(qsizetype page) const;
    // Slides to `page` (any page of the list: one not next to the current one slides in as if
    // it were). `byUser`: the anchor follows at the end.
    void slideTo(qsizetype page, bool byUser, bool animated);
    void finishSlide();
    void prefetchAround();

    // Whether `day` lies on the page on screen.
    [[nodiscard]] bool isOnPage(const QDateTime &day) const;
    // Moves the focused day by `days`, paging when it leaves the page; stops at the
    // calendar's ends.
    void moveFocus(int days);
    // The page the focus belongs to: the one a slide heads for while it runs.
    [[nodiscard]] qsizetype focusPage() const { return m_target >= 0 ? m_target : m_current; }
    // Draws the ring on the focused day's cell alone and tells screen readers of it.
    void showFocus();

    bool pressed(const QPoint &position);
    void dragged(const QPoint &position);
    void released(const QPoint &position);

    CalendarStore &m_store;
    ViewClock m_clock;
    std::function<DayCalendar()> m_calendarSource;
    QDateTime m_anchor;
    QDateTime m_focusDay; // may lie off the page on screen after a swipe: see focusedDay()
    MonthDayCell *m_announced = nullptr; // the cell screen readers were last told of
    QDateTime m_announcedDay;
    bool m_takingFocus = false; // within focusInEvent
    FourWeeks::Pager m_pager;
    WeekdayHeader *m_header = nullptr;
    LoadingIndicator *m_loading = nullptr;
    QWidget *m_area = nullptr; // the pager: holds the page widgets
    static constexpr int kSlots = 3;
    std::array<FourWeeksPage *, kSlots> m_pages{};
    std::array<qsizetype, kSlots> m_held{-1, -1, -1}; // the page each widget holds; -1: none
    qsizetype m_current = 0;
    // Where the view stands, in page widths from the current page (positive: towards later
    // pages), and the page a slide heads for, with the side it comes in from.
    qreal m_offset = 0;
    qsizetype m_target = -1;
    int m_targetSide = 0;
    bool m_slideByUser = false;
    QVariantAnimation *m_slide = nullptr;
    std::optional<QPoint> m_press;
    bool m_dragging = false;
    int m_wheel = 0; // horizontal wheel travel not yet turned into a page
};
