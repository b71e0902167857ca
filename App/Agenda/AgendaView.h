#pragma once

// The agenda: a vertically scrolling list of days, each a section with a date badge (the
// weekday, the day's number, the weather) and the day's events in display order. It covers
// a window of days that grows back on "Show Earlier" and forward whenever the end of the
// list comes into view; days without events are left out, except today and the window's
// first day.
//
// Rows are painted, not made as widgets: the list is planned as heights alone (AgendaLayout)
// and only what meets the viewport is drawn, so a window of thousands of rows costs what the
// screen shows. The day at the top of the list is written to `anchor` as the user scrolls;
// setting `anchor` scrolls, with an animation, to the first listed day at or after it.
//
// Events come from the calendar store and are read again at each change of its revision;
// the weather comes from WeatherStore::shared() as it is when the view is made. While the
// store still reads the database the list holds no days (not a page of "No events"): a
// loading indicator stands in for it, and once the days are read the list opens on the
// anchor's day.
//
// The rows are painted in the viewport of a scroll area the view holds; its keys come to the
// view, which keeps the focus, so screen readers meet the agenda itself. Down and Up move a
// focused row through the events (the list scrolls to keep it in sight), Return or Space
// opens it as a click does; other keys scroll the list. Main thread.

#include "AgendaLayout.h"
#include "AgendaModel.h"
#include "UI/ModeView.h"
#include "UI/ViewClock.h"

#include <QCache>
#include <QDateTime>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>

class CalendarStore;
class LoadingIndicator;
class QPropertyAnimation;
class QPushButton;
class QScrollBar;
class WeatherStore;
struct Appearance;

class AgendaView : public ModeView {
    Q_OBJECT

public:
    // How long a scroll to the anchor takes.
    static constexpr int kScrollAnimationMs = 250;
    // How many days of a forward growth are read and planned per turn of the event loop.
    static constexpr int kFillDays = 4;

    // Opens on the window [the anchor's day, +120 days), with the anchor's day at the top.
    // `store` must outlive the view.
    AgendaView(CalendarStore &store, const QDateTime &anchor, ViewClock clock = systemClock(),
               QWidget *parent = nullptr);
    ~AgendaView() override;

    [[nodiscard]] QDateTime anchor() const override { return m_anchor; }
    // Scrolls to the first listed day at or after the anchor's day (growing the window when
    // the anchor lies outside it), unless the list already shows that very day at its top.
    void setAnchor(const QDateTime &anchor) override;

    // "Show Earlier": the window starts 60 days sooner; the day at the top stays there.
    void extendBack();

    [[nodiscard]] const Agenda::Window &window() const { return m_window; }
    [[nodiscard]] const QList<Agenda::ListedDay> &listedDays() const { return m_listed; }
    [[nodiscard]] const Agenda::Plan &plan() const { return m_plan; }
    // The day of the section the scroll position names; nothing until the list was scrolled
    // or the anchor moved.
    [[nodiscard]] std::optional<QDateTime> scrolledDay() const { return m_scrolledDay; }
    // The list's viewport, which the rows are painted in, and its scroll bar.
    [[nodiscard]] QWidget *viewport() const;
    [[nodiscard]] QScrollBar *verticalScrollBar() const;
    // The list's vertical scroll position, in device-independent pixels.
    [[nodiscard]] int scrollPosition() const;
    // Whether a scroll to the anchor is still under way.
    [[nodiscard]] bool isAnimating() const;

    [[nodiscard]] QSize sizeHint() const override;

    // Rows as screen readers reach them: a row is named by its day and its event's id.
    using RowKey = std::pair<QDateTime, QString>;
    // The rows that meet the viewport, top to bottom.
    [[nodiscard]] QList<RowKey> visibleRows() const;
    // Where a row is now; nothing when the list no longer holds it.
    [[nodiscard]] std::optional<Agenda::Plan::Hit> rowOf(const RowKey &key) const;
    // "Tuesday, March 10, Standup, 9:00 AM – 9:30 AM, Room 4": the row's day and what the row
    // shows, as one text.
    [[nodiscard]] QString rowDescription(const Agenda::Plan::Hit &row) const;
    [[nodiscard]] QRect rowRectInViewport(const Agenda::Plan::Hit &row) const;
    // Reports the row's event as a click does.
    void selectRow(const Agenda::Plan::Hit &row);
    // The row the keyboard is on; nothing until a key chose one, or once the list lost it.
    [[nodiscard]] std::optional<RowKey> focusedRow() const;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // The scroll area: what its viewport receives comes to the view.
    class List;
    friend class List;

    void paintList(QPaintEvent *event);
    void pressList(QMouseEvent *event);
    void releaseList(QMouseEvent *event);
    // The list scrolled (by its scroll bar, a wheel, keys or the view itself).
    void listScrolled();
    // Reads the window's days again and plans the list, keeping the section at the top where
    // it is on screen.
    void reload();
    // Plans the listed days again (width, fonts or weather changed), keeping the top.
    void replan();
    void applyPlan(Agenda::Plan plan, const std::optional<QDateTime> &keepDay, qreal keepOffset);
    [[nodiscard]] qsizetype sectionOf(const QDateTime &day) const;
    void placeButton();
    void styleButton();
    // The window's growth forward: only the new days are read and planned, a few days per
    // turn of the event loop (a month read from the store and its rows planned would take
    // longer than a frame).
    void growForward();
    // Asks the store for the days beyond the window's end ahead of the next growth.
    void prefetchAhead();
    void fillForward();
    [[nodiscard]] std::function<bool(const QDateTime &)> hasWeather() const;
    void followScroll();
    void checkFoot();
    void scrollToDay(const QDateTime &day, bool animated);
    // Scrolls to the first listed day at or after the anchor's day and writes it back.
    void scrollToAnchor(bool animated);
    void setAnchorFromList(const QDateTime &day);
    // The event row before or after `from` in the list (`step` -1 or 1), skipping empty days.
    [[nodiscard]] std::optional<Agenda::Plan::Hit> neighbourRow(const Agenda::Plan::Hit &from,
                                                                int step) const;
    // The first row that shows whole in the viewport, else the first that shows at all.
    [[nodiscard]] std::optional<Agenda::Plan::Hit> firstShownRow() const;
    void moveFocus(int step);
    void focusRow(const Agenda::Plan::Hit &row);
    void scrollToRow(const Agenda::Plan::Hit &row);
    // Tells screen readers which row has the focus.
    void announceFocus();
    void paintFocus(QPainter &painter, const Appearance &look) const;

    void paintSection(QPainter &painter, const Appearance &look, qsizetype section,
                      const QRectF &clip) const;
    void paintBadge(QPainter &painter, const Appearance &look, qsizetype section) const;
    void paintRow(QPainter &painter, const Appearance &look, const CalEvent &event,
                  const QDateTime &day, const QRectF &rect, int titleLines) const;
    void paintFoot(QPainter &painter, const Appearance &look) const;

    List *m_list = nullptr;
    CalendarStore &m_store;
    QPointer<WeatherStore> m_weather;
    ViewClock m_clock;
    QDateTime m_anchor;
    Agenda::Window m_window;
    QDateTime m_today;    // as of the last reload
    QDateTime m_filledTo; // the listed days and the plan cover the window up to here
    QList<Agenda::ListedDay> m_listed;
    Agenda::Metrics m_metrics;
    Agenda::Plan m_plan;
    QList<QDateTime> m_plannedDays; // the day of each section of m_plan
    std::optional<QDateTime> m_scrolledDay;
    Agenda::FootWatch m_foot;
    bool m_placing = false; // the scroll position is being set by the view itself
    std::optional<Agenda::Plan::Hit> m_pressed;
    std::optional<RowKey> m_focusRow;
    bool m_takingFocus = false; // within focusInEvent
    QPushButton *m_showEarlier = nullptr;
    LoadingIndicator *m_loading = nullptr;
    bool m_listedWhileLoading = false; // the listed days were read while the store was loading
    QPropertyAnimation *m_scroll = nullptr;
    QTimer m_spinner; // turns the progress indicator while the foot is in view
    int m_spinnerPhase = 0;
    mutable QDateTime m_paintNow; // "now" for the paint under way
    // The list painted in bands of kTileHeight, so that scrolling moves pictures instead of
    // shaping text again, and a band entering the viewport costs the few rows it holds.
    // Keyed by the band's index, the plan's generation, the minute of "now" (rows fade as
    // they end) and the pixel ratio; the cost is in bytes, so memory is bounded whatever the
    // scrolled distance.
    static constexpr int kTileHeight = 256;
    static constexpr qsizetype kTileCacheBytes = 48 * 1024 * 1024;
    mutable QCache<QString, QPixmap> m_tiles{kTileCacheBytes};
    quint64 m_generation = 0;
    [[nodiscard]] const QPixmap *tile(const Appearance &look, qsizetype index) const;
    void paintSections(QPainter &painter, const Appearance &look, const QRectF &clip) const;
};
