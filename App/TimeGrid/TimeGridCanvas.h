#pragma once

// The time grid's canvas: the day, three-day, work-week and week views. A horizontal strip
// of day columns under a band of day headers, beside a gutter of hour labels.
//
// The strip is long (12 to 120 weeks each side of the week shown, about 250,000 pixels
// either way whatever the column width) but only the days near the visible ones exist as
// widgets, each a column and its header (TimeGridStrip): they come from one pool and go back
// to it as the strip scrolls (tiling), and the canvas keeps its own offsets instead of a
// giant scrolled content widget. A day kept while scrolling is only moved; it is configured
// again only when its date, events or geometry change. The strip is rebuilt around the page
// shown (re-centring) at every size change, keeping the time of day at the top of the body.
//
// Events come from `eventsProvider`, called with the start of a day. Everything runs on the
// main thread; nothing before the first layout at more than 60 × 60 pixels.

#include "TimeGridDays.h"
#include "TimeGridHeaderView.h"
#include "TimeGridHours.h"
#include "TimeGridMetrics.h"
#include "TimeGridSpan.h"
#include "TimeGridStrip.h"
#include "UI/AnchorHandshake.h"
#include "UI/DayCalendar.h"
#include "UI/ViewClock.h"

#include "CalEvent.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <climits>
#include <functional>
#include <optional>
#include <utility>

class TimeGridColumnView;
class TimeGridEventView;
class TimeGridCorner;
class TimeGridGhost;
class TimeGridGutterView;
class TimeGridHeaderView;
class QAbstractButton;
class QVariantAnimation;

class TimeGridCanvas : public QWidget {
    Q_OBJECT

public:
    using EventsProvider = std::function<QList<CalEvent>(const QDateTime &day)>;

    // A strip sized so that this many pixels lie on either side of its centre, at most.
    static constexpr double kStripReach = 250000;
    static constexpr int kMinWeeks = 12;
    static constexpr int kMaxWeeks = 120;
    // Smaller sizes are not laid out.
    static constexpr int kMinLayoutSide = 60;
    static constexpr int kMaxAllDayRows = 10;
    static constexpr int kNoColumn = INT_MIN;
    // Wheel and trackpad scrolling has no "fingers lifted": a pause this long stands for it.
    static constexpr int kWheelIdleMs = 120;
    // How far a release at a given speed would glide (pixels per millisecond × this).
    static constexpr double kGlideMs = 330;
    static constexpr int kSnapMs = 250;
    static constexpr int kDissolveMs = 200;
    // How long one turn of drawing tiles (sharpening stretched ones, drawing ahead) may take:
    // well inside a frame, which it shares with a glide's.
    static constexpr qint64 kTileTurnBudgetNs = 3'000'000;
    // How long a press must be held, without moving, before it drags out a new event.
    static constexpr int kLongPressMs = 450;
    // A new event's times snap to this many minutes; the first block it shows is an hour.
    static constexpr int kSnapMinutes = 15;
    static constexpr int kFirstBlockMinutes = 60;

    // Where the strip's horizontal movement stands: the user scrolling it (a wheel or
    // trackpad gesture in progress), gliding to rest after a release, or moving to a place
    // the canvas chose itself (an anchor handed in).
    enum class ScrollPhase { Idle, Dragging, Decelerating, Programmatic };

    // The drag to create in progress: the column pressed, the minute of day of the quarter
    // hour pressed, the minutes of day the new event covers (end excluded) and whether the
    // pointer has left the first quarter hour.
    struct PendingNew {
        int column = 0;
        double anchor = 0;
        double lower = 0;
        double upper = 0;
        bool moved = false;
    };

    // `hourHeight`: the user's hour height, none for the default; `fitHours`: the hours to fit
    // to the screen, none for off.
    TimeGridCanvas(const TimeGridSpan &span, const QDateTime &anchor,
                   std::optional<double> hourHeight = std::nullopt,
                   std::optional<TimeGridHourRange> fitHours = std::nullopt,
                   ViewClock clock = systemClock(), QWidget *parent = nullptr);
    ~TimeGridCanvas() override;

    void setEventsProvider(EventsProvider provider);

    [[nodiscard]] const TimeGridSpan &span() const { return m_span; }
    [[nodiscard]] int dayCount() const { return m_dayCount; }
    [[nodiscard]] const DayCalendar &calendar() const { return m_cal; }
    [[nodiscard]] const TimeGridMetrics &metrics() const { return m_metrics; }
    [[nodiscard]] double gutterWidth() const { return m_gutterWidth; }
    [[nodiscard]] int dayTotal() const { return m_dayTotal; }
    [[nodiscard]] const QDateTime &baseDay() const { return m_baseDay; }
    [[nodiscard]] bool isLaidOut() const { return !m_laidOutSize.isEmpty(); }
    [[nodiscard]] int todayIndex() const { return m_todayIndex; }
    [[nodiscard]] std::optional<int> reportedIndex() const { return m_reportedIndex; }

    // The strip's horizontal offset: column k starts k · column width − offset pixels from
    // the canvas's left edge; the gutter covers the first gutterWidth() of them.
    [[nodiscard]] double horizontalOffset() const { return m_offsetX; }
    // The body's vertical offset: the content y at the body's top.
    [[nodiscard]] double verticalOffset() const { return m_offsetY; }
    // Scrolls the strip (limited to its ends) and tiles; no snapping to pages.
    void setHorizontalOffset(double offset);
    // Scrolls the body, limited to its content.
    void setVerticalOffset(double offset);

    // The start of column `index`'s day.
    [[nodiscard]] QDateTime date(int index);
    // The first column of the page nearest to the offset (any column in the day views).
    [[nodiscard]] int nearestIndex() const;
    // The columns that meet the area right of the gutter, lowest first.
    [[nodiscard]] std::pair<int, int> visibleRange() const;

    // A date from outside (Today, Previous, Next, a day link): the canvas scrolls there,
    // smoothly when near and otherwise through a short cross-dissolve. Its own report coming
    // back does nothing.
    void setAnchor(const QDateTime &anchor);
    // The store revision the owner last handed in; the owner calls reloadData() on a change.
    [[nodiscard]] qint64 revision() const { return m_revision; }
    void setRevision(qint64 revision) { m_revision = revision; }
    // Configures the live days again after a change of the store, of the day or of the
    // calendar (time zone or first weekday), keeping the same day and time on screen.
    void reloadData();
    // The hours fitted to the screen (none: all 24 hours, scrolling), and the user's hour
    // height, used while the hours are not fitted.
    void setFitHours(std::optional<TimeGridHourRange> hours);
    void setHourHeight(double height);
    [[nodiscard]] bool isZooming() const { return m_zooming; }
    [[nodiscard]] std::optional<TimeGridHourRange> fitHours() const { return m_fitHours; }
    [[nodiscard]] ScrollPhase scrollPhase() const { return m_phase; }
    [[nodiscard]] std::optional<int> programmaticTarget() const { return m_programmaticTarget; }
    // Jumps a running glide or snap to its end (as the animation would when it finishes).
    void finishScrolling();
    // Whether the fading picture of the last far jump is still over the canvas.
    [[nodiscard]] bool isDissolving() const;

    // Rebuilds the strip with `date`'s week in its middle and shows the page holding `date`.
    void recenter(const QDateTime &date);
    // Makes widgets for the visible columns and one page on each side, parking the others.
    void tile();

    // The live days, each a column and its header, and the parked ones.
    [[nodiscard]] const TimeGridStrip &strip() const { return m_strip; }
    [[nodiscard]] TimeGridGutterView *gutter() const { return m_gutter; }
    [[nodiscard]] bool allDayExpanded() const { return m_allDayExpanded; }
    [[nodiscard]] bool hasHiddenAllDay() const { return m_hasHiddenAllDay; }
    // Whether the red current-time line shows, and where (body coordinates).
    [[nodiscard]] bool isNowLineShown() const;
    [[nodiscard]] QRect nowLineGeometry() const;

    [[nodiscard]] QSize sizeHint() const override;

    // Zooming by pinching (touchpad or touch screen) and its animations of the hours and the
    // all-day band.
    enum class PinchPhase { Began, Changed, Ended };
    // One step of a pinch: `scale` against the hour height when it began, `bodyY` the
    // fingers' height in the body (the minute there keeps its place).
    void handlePinch(PinchPhase phase, double scale, double bodyY);
    // The hour height the user chose, kept even when the canvas shows another.
    [[nodiscard]] std::optional<double> preferredHourHeight() const
    {
        return m_preferredHourHeight;
    }
    // Whether the hours or the all-day band are moving to a new layout, and jumping such a
    // move to its end.
    [[nodiscard]] bool isAnimatingVertical() const;
    void finishVerticalAnimation();
    // Whether tiles stretched by a zoom or a move of the hours are still being drawn anew, a
    // few each turn of the event loop.
    [[nodiscard]] bool isSharpening() const { return m_sharpen.isActive(); }
    // Whether tiles not yet in view are still being drawn ahead, a few at each turn.
    [[nodiscard]] bool isDrawingAhead() const { return m_drawAhead.isActive(); }
    // The header band's height as laid out now (between two layouts while it animates).
    [[nodiscard]] int bandHeight() const;
    // The now line's minute timer: running while the canvas is shown; its next firing.
    [[nodiscard]] bool isMinuteTimerActive() const { return m_minuteTimer.isActive(); }
    [[nodiscard]] int minuteTimerInterval() const { return m_minuteTimer.interval(); }
    // What the timer does each minute: a new day reloads, otherwise the now line moves.
    void minuteTick();

    // Pointer and keyboard input (TimeGridCanvasInput.cpp).
    [[nodiscard]] const std::optional<PendingNew> &pendingNew() const { return m_pendingNew; }
    [[nodiscard]] TimeGridGhost *ghost() const { return m_ghost; }
    // Whether a press is being held that will start a drag to create when its time is up.
    [[nodiscard]] bool isLongPressPending() const;
    // The held press has lasted long enough: what its timer does when it fires.
    void finishLongPress();
    // The tile or all-day chip ("+N" included) the arrow keys move and Return opens while the
    // canvas has focus, and its event (none for "+N"); none when the days shown have no events.
    [[nodiscard]] QAbstractButton *focusedItem() const;
    [[nodiscard]] std::optional<CalEvent> focusedEvent() const;

Q_SIGNALS:
    // A timed tile's or an all-day chip's event was pressed, or activated by a screen reader.
    void activated(const CalEvent &event);
    // The first day of the page shown changed by the canvas's own movement, or a page other
    // than the anchor handed in shows.
    void anchorChanged(const QDateTime &day);
    // The date row of a day's header was clicked.
    void daySelected(const QDateTime &day);
    // A drag to create ended on this range.
    void createRequested(const QDateTime &start, const QDateTime &end);
    // A zoom (a pinch or Ctrl+wheel) ended on this hour height, for the owner to keep.
    void hourHeightChosen(double height);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void applyColors();
    void setUp();
    void resetLayout(const QSize &size);
    void layoutVertical();
    void pin();
    void setBase(const QDateTime &day);
    [[nodiscard]] QDateTime weekStart(const QDateTime &date) const;
    void placeStrip();
    [[nodiscard]] QRect columnRect(int index) const;
    // Gives column `index` its place, calendar and stretching: all a change of the metrics
    // needs besides configure() with the day and events it already holds.
    void placeColumn(TimeGridColumnView *column, int index);
    // `events`: those of day `index`, fetched once for its column and its header.
    void configureColumn(TimeGridColumnView *column, int index, const QList<CalEvent> &events);
    void configureHeader(TimeGridHeaderView *header, int index, const QList<CalEvent> &events);
    // Sizes the live headers to the band's height `band`.
    void sizeHeaders(int band);
    // A new day's column and header, wired to the canvas, for the strip's pool to hand out.
    [[nodiscard]] TimeGridDay newDay();
    // Makes day `index` live and configures it, unless it is live already; whether it made it.
    bool makeDay(int index);
    // The days in the range kept around the view that are not live yet, nearest to the view
    // first.
    [[nodiscard]] QList<int> missingDays() const;
    // Tells screen readers of the live days' columns and headers that came on screen or left
    // it since the last call.
    void announceDaysOnScreen();
    // The columns kept live around the view: a page's worth on either side of it.
    [[nodiscard]] std::pair<int, int> keptRange() const;
    // How many columns `index` lies outside the visible columns `lo`...`hi` (0 inside).
    [[nodiscard]] static int distanceToRange(int index, int lo, int hi);
    [[nodiscard]] QList<CalEvent> eventsOf(const QDateTime &day) const;
    [[nodiscard]] int pageSize() const;
    // The first and the last column a page may start at: no page shows only columns before
    // the calendar's first day or after its last.
    [[nodiscard]] std::pair<int, int> pageStartRange() const;
    [[nodiscard]] int clampedPageStart(int index) const;
    [[nodiscard]] bool isPaged() const;
    // After a move to `day` that shows the page starting at column `first`: reports that
    // page's first day when `day` has no column on it (a weekend day of the work week).
    void reportPageUnlessItHolds(int first, const QDateTime &day);
    // Reports the page nearest to the offset when it changed.
    void reportAnchorIfNeeded();

    // Paging.
    void setUpPaging();
    void beginDrag();
    void endDrag();
    void scrollAnimated(double offset, ScrollPhase phase);
    void animationFinished();
    [[nodiscard]] int snapIndex(double velocity, double proposedOffset) const;
    [[nodiscard]] double offsetOf(int index) const;
    void settle();
    void ensureSnapped();
    void rebase(int delta);
    void prefetch(int index);
    void scrollTo(const QDateTime &date, bool animated);
    void dissolve();
    void wheelHorizontally(double dx, qint64 timestamp, bool notch);
    // Ctrl+wheel: zooms the hour height about the minute under the pointer.
    void zoom(double factor, double bodyY);
    void endZoom();

    // The vertical layout helpers the strip relies on.
    [[nodiscard]] double availableHeight() const;
    [[nodiscard]] int shownHours() const;
    [[nodiscard]] double clampHourHeight(double requested) const;
    [[nodiscard]] double fittedHourHeight() const;
    [[nodiscard]] double defaultHourHeight() const;
    [[nodiscard]] double initialVerticalOffset();
    // The vertical offset that shows the hour before now at the top of the body.
    [[nodiscard]] double hourBeforeNowOffset() const;
    [[nodiscard]] TimeGridHourRange fittedHours(int page);
    void applyVertical(bool visibleOnly);
    void layoutCorner();
    [[nodiscard]] int neededAllDayRows(int from, int to);
    // Sizes the all-day band for the visible days (for the page when the hours are fitted);
    // without `allowShrink` the band only grows, as while the strip scrolls.
    void updateAllDayRows(bool allowShrink, bool animated);
    // Fits the hours and the all-day band to page `page`'s needs.
    void fitPage(int page, bool animated);
    // Configures every live header again, after a change of the band, of today or of the
    // events: a header takes the events its day's column holds, which reloadData() refreshes
    // first.
    void configureHeaders();
    void updateNow(bool force);
    [[nodiscard]] double nowMinute() const;
    [[nodiscard]] std::optional<int> exactToday() const;

    // Zoom and the vertical animations (TimeGridCanvasZoom.cpp).
    void setUpZoom();
    // Sets the hour height (clamped) keeping the minute at `bodyY` in place; steps of at most
    // 0.1 pixel are dropped. During a zoom only the visible columns are laid out again.
    void zoomTo(double height, double bodyY, bool visibleOnly);
    // The body's vertical mapping and the band: what a vertical animation interpolates.
    struct VerticalState {
        double hourHeight = 50;
        double minuteZeroY = 0; // the body y of midnight (the line of minute 0)
        double band = 0;
        int startHour = 0;
        int endHour = 24;
    };
    [[nodiscard]] VerticalState verticalState() const;
    // Whether the body's hour mapping differs between two states, or only the band's height.
    [[nodiscard]] static bool remaps(const VerticalState &a, const VerticalState &b);
    // Lays out the metrics already set, moving there from `from` over `durationMs` when
    // animated.
    void transitionVertical(const VerticalState &from, bool animated, int durationMs);
    void applyVerticalFrame(double progress);
    // Stops a running vertical animation where its target is, without laying out.
    void stopVerticalAnimation();
    // Draws stretched tiles anew, the visible columns' first, for a few milliseconds.
    void sharpenSome();
    // Draws the pictures of tiles not yet on screen for a few milliseconds: while the strip
    // moves only those of a glide's target page, at rest the columns nearest the view first.
    void drawAheadSome();
    // The minute timer (TimeGridCanvasNow.cpp).
    void setUpNow();
    void startMinuteTimer();
    // Sizes the columns and the gutter for `size` and the page's day count.
    void sizeColumns(const QSize &size);
    [[nodiscard]] bool sameWeek(const DayCalendar &other) const;

    // Pointer and keyboard input: taps, drag to create with its ghost, keyboard paging
    // (TimeGridCanvasInput.cpp).
    void setUpInput();
    // Lets a screen reader activate the header's chips and day as a click would.
    void connectHeader(TimeGridHeaderView *header);
    void handleTap(const QPointF &point);
    void tapCorner();
    void toggleAllDayRows();
    void focusPastMore();
    // A click on a header, or a screen reader's activation of its chip or day.
    void activateHeader(const TimeGridHeaderView &header, const TimeGridHeaderView::Hit &hit);
    void beginNewEvent(const QPointF &point);
    void dragNewEvent(const QPointF &point);
    void endNewEvent(bool create);
    void cancelPress();
    // The quarter hour under a point of the canvas, limited to the hours shown.
    [[nodiscard]] double snappedMinute(const QPointF &point) const;
    [[nodiscard]] std::optional<QDateTime> columnTime(int column, double minute);
    void showGhost(const PendingNew &pending);
    void hideGhost();
    void pageBy(int direction);
    void scrollBodyBy(double dy);
    // The focused item (TimeGridCanvasInput.cpp): the shown chips and tiles of a day in time
    // order, chips first; the day an item belongs to; moving within a day or to the nearest
    // start in the next day shown, whether the focus moved; drawing its ring, scrolling it into
    // view and telling screen readers.
    [[nodiscard]] QList<QAbstractButton *> focusableItems(int index) const;
    [[nodiscard]] int dayOfItem(const QAbstractButton *item) const;
    bool moveFocusInDay(int step);
    bool moveFocusAcrossDays(int step);
    // A click on the item showing `eventId` (none: "+N") in day `index` moves the focus there.
    void focusClicked(int index, const std::optional<QString> &eventId);
    // `reveal`: scroll the hours to the focused tile.
    void showFocus(bool reveal);
    // Takes the ring off a tile or chip that a reconfiguration gave to another event or day.
    void dropStaleFocusRing();

    TimeGridSpan m_span;
    int m_dayCount = 7;
    EventsProvider m_eventsProvider;
    ViewClock m_clock;
    DayCalendar m_cal;

    QWidget *m_body = nullptr; // the scrolling body: columns, gutter and the now line
    TimeGridCorner *m_corner = nullptr;
    QWidget *m_headerSeparator = nullptr;
    TimeGridGutterView *m_gutter = nullptr;
    QWidget *m_nowStrong = nullptr;
    QWidget *m_nowDot = nullptr;

    TimeGridMetrics m_metrics;
    double m_gutterWidth = 40;
    double m_offsetX = 0;
    double m_offsetY = 0;
    QDateTime m_baseDay;
    TimeGridDays m_days;
    int m_dayTotal = 700;
    QHash<int, QDateTime> m_dateCache; // column index → start of its day, for m_days's base
    TimeGridStrip m_strip;
    QSet<QWidget *> m_daysOnScreen; // live days' columns and headers on screen, as last told
    QSize m_laidOutSize;
    QDateTime m_pendingAnchor;
    AnchorHandshake m_handshake;
    std::optional<int> m_reportedIndex;
    bool m_allDayExpanded = false;
    bool m_hasHiddenAllDay = false;
    std::optional<TimeGridHourRange> m_fitHours;
    std::optional<double> m_preferredHourHeight;
    struct NowState {
        int today = kNoColumn;
        int minute = 0;
        bool visible = false;
        bool inHours = false;
        friend bool operator==(const NowState &, const NowState &) = default;
    };
    std::optional<NowState> m_nowState;
    bool m_nowShown = false;
    int m_todayIndex = kNoColumn;
    bool m_resetting = false; // the strip is being rebuilt or laid out
    bool m_applyingColors = false;

    ScrollPhase m_phase = ScrollPhase::Idle;
    std::optional<int> m_programmaticTarget;
    int m_dragStartIndex = 0;
    double m_velocity = 0; // pixels per millisecond, positive towards later days
    qint64 m_lastWheelTime = -1;
    QTimer m_wheelIdle;
    QVariantAnimation *m_animation = nullptr;
    QPointer<QWidget> m_dissolve;
    qint64 m_revision = 0;
    QTimer m_zoomIdle; // a pause in Ctrl+wheel ends the zoom, as lifting the fingers would
    bool m_zooming = false;
    QByteArray m_zoneId; // the system zone when m_cal was taken: the calendar follows it

    // Pointer and keyboard input.
    std::optional<PendingNew> m_pendingNew;
    TimeGridGhost *m_ghost = nullptr;
    QTimer m_longPress;
    std::optional<QPointF> m_pressPoint; // a left press that may still become a tap or a hold
    // The focus follows the event, not the pooled tile showing it: its day, its event's id (none
    // for "+N") and its place in the day's order, where the nearest item takes the focus when
    // the event is gone.
    struct FocusKey {
        QDateTime day;
        std::optional<QString> eventId;
        double order = 0;
    };
    std::optional<FocusKey> m_focusKey;
    QPointer<QAbstractButton> m_ringItem; // the item drawing the focus ring
    bool m_takingFocus = false;           // within focusInEvent
    bool m_focusFromEnd = false;      // paged back by the keys: the focus enters at the last day
    bool m_revealAfterPaging = false; // paged by the keys: the hours follow the focus there
    // Zoom, the vertical animations and the minute timer.
    double m_pinchStartHeight = 50;
    double m_pinchScale = 1; // a touchpad pinch's accumulated scale
    bool m_pinching = false;
    std::optional<std::pair<int, int>> m_lastVisibleRange;
    QVariantAnimation *m_verticalAnimation = nullptr;
    VerticalState m_verticalFrom;
    VerticalState m_verticalTo;
    TimeGridMetrics m_verticalTarget;
    double m_verticalTargetOffset = 0;
    std::optional<int> m_bandOverride; // the band's height while it animates
    QTimer m_sharpen;                  // the next turn of sharpenSome()
    QTimer m_drawAhead;                // the next turn of drawAheadSome()
    QTimer m_minuteTimer;
};
