/*
 * Lays out a strip of day columns that scrolls sideways and up and down beneath a pinned gutter,
 * corner and header band. Days are known by column index, counted from a base some weeks before
 * the date shown; recenter() picks that base, and m_strip holds live widgets just for the indices
 * near the view. A usable resize runs resetLayout(), recenter(), layoutVertical() and tile() in
 * that order, while scrolling moves the live days and tiles the gaps. Columns, headers and gutter
 * are all configured from m_metrics, so a change there has to be laid out again. The owner learns
 * of a new page through anchorChanged, with m_handshake keeping track of what was reported.
 */
#include "TimeGridCanvas.h"

#include "Appearance/Appearance.h"
#include "TimeGridColumnView.h"
#include "TimeGridEventView.h"
#include "TimeGridGeometry.h"
#include "TimeGridGutterView.h"
#include "TimeGridHeaderView.h"
#include "TimeGridPaint.h"
#include "UI/AccessibleRoles.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimeZone>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRegularWidth = 700; // wider canvases get the taller default hour
// A column at least this wide, in a canvas at least kTallCanvas high, collapses to
// kWideCollapsedRows; if either falls short, to kNarrowCollapsedRows.
constexpr double kWideColumn = 80;
constexpr double kTallCanvas = 500;
constexpr int kNarrowCollapsedRows = 2;
constexpr int kWideCollapsedRows = 3;
constexpr int kDotSize = 8;
constexpr double kNowLineHeight = 1.5;
constexpr double kWheelStep = 120; // one notch of a mouse wheel
constexpr double kZoomPerNotch = 1.1;
// Where the hours open on a page without today: this hour, a few pixels below the top.
constexpr int kMorningHour = 8;
constexpr double kMorningMargin = 8;
// On a page with today they open on the hour before now, a few pixels below the top.
constexpr double kHourBeforeNowMinutes = 60;
constexpr double kHourBeforeNowMargin = 4;

} // namespace

// The box above the gutter: the "all-day" label and the chevron that expands the rows.
class TimeGridCorner : public QWidget {
public:
    explicit TimeGridCorner(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("timeGridCorner"));
        setAutoFillBackground(true);
    }

    // layoutCorner() fills in these three and then asks for the repaint; setting them draws
    // nothing by itself.
    QRectF labelRect;   // empty: no label
    QRectF chevronRect; // empty: no chevron
    bool expanded = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (labelRect.isEmpty())
            return;
        const SemanticColors colors = Appearance::of(*this).colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font = TimeGridPaint::font(*this, 9.5, QFont::Medium);
        // A label 50 wide in a box of 40 is drawn at 0.8 of its size. In a box of 30 it would need
        // 0.6, is held at 0.7, comes out about 35 wide and is elided.
        const qreal natural = QFontMetricsF(font).horizontalAdvance(tr("all-day"));
        // The label shrinks to fit, down to 0.7 of its size.
        if (natural > labelRect.width() && natural > 0)
            font.setPointSizeF(font.pointSizeF() * std::max(0.7, labelRect.width() / natural));
        painter.setFont(font);
        painter.setPen(colors.secondaryLabel);
        // Narrower still than 0.7 of the label: end it with an ellipsis rather than lose its
        // first letters off the left edge.
        const QString label =
            QFontMetricsF(font).elidedText(tr("all-day"), Qt::ElideRight, labelRect.width());
        painter.drawText(labelRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, label);
        if (chevronRect.isEmpty())
            return;
        const QPointF c = chevronRect.center();
        const qreal dx = 3.5;
        // Screen y grows downwards: with 2 the middle point lies below the two ends and the
        // chevron points down, with -2 it points up.
        const qreal dy = expanded ? -2 : 2;
        painter.setPen(QPen(colors.secondaryLabel, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawPolyline(QList<QPointF>{QPointF(c.x() - dx, c.y() - dy),
                                            QPointF(c.x(), c.y() + dy),
                                            QPointF(c.x() + dx, c.y() - dy)});
    }
};

TimeGridCanvas::TimeGridCanvas(const TimeGridSpan &span, const QDateTime &anchor,
                               std::optional<double> hourHeight,
                               std::optional<TimeGridHourRange> fitHours, ViewClock clock,
                               QWidget *parent)
    : QWidget(parent)
    , m_span(span)
    , m_eventsProvider([](const QDateTime &) { return QList<CalEvent>(); })
    , m_clock(std::move(clock))
    , m_cal(DayCalendar::current())
    , m_days(TimeGridDays::forSpan(span, m_cal, weekStart(anchor)))
    , m_strip([this] { return newDay(); })
    , m_fitHours(fitHours)
    , m_preferredHourHeight(hourHeight)
    , m_zoneId(QTimeZone::systemTimeZoneId())
{
    const QDateTime start = weekStart(anchor);
    m_baseDay = start;
    m_dayCount = TimeGridDays::columnsPerPage(span, m_cal, start);
    // The anchor is just noted here. Columns need a width, so resetLayout() places this day when
    // the first usable size arrives.
    m_pendingAnchor = m_cal.startOfDay(anchor);
    setUp();
}

TimeGridCanvas::~TimeGridCanvas() = default;

void TimeGridCanvas::setUp()
{
    setObjectName(QStringLiteral("timeGrid"));
    setAccessibleName(tr("Time grid"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    // Columns, now line and gutter are children of the body, which clips them: hours scrolled
    // upwards vanish at its top edge instead of running over the header band. Headers and corner
    // belong to the canvas itself.
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("timeGridBody"));
    m_body->setAccessibleName(tr("Hours"));

    // The now line is a pair of plain widgets filled with their background. They let the mouse
    // through, so a click on the line reaches the column below. The gutter is made after them and
    // therefore lies above them.
    m_nowStrong = new QWidget(m_body);
    m_nowDot = new QWidget(m_body);
    for (QWidget *now : {m_nowStrong, m_nowDot}) {
        now->setAttribute(Qt::WA_TransparentForMouseEvents);
        now->setAutoFillBackground(true);
        now->hide();
    }
    m_nowStrong->setObjectName(QStringLiteral("timeGridNow"));
    m_nowDot->resize(kDotSize, kDotSize);
    // Cuts the square widget to a disc, since it is nothing but background.
    m_nowDot->setMask(QRegion(0, 0, kDotSize, kDotSize, QRegion::Ellipse));
    m_gutter = new TimeGridGutterView(m_body);

    m_corner = new TimeGridCorner(this);
    m_headerSeparator = new QWidget(this);
    m_headerSeparator->setObjectName(QStringLiteral("timeGridHeaderSeparator"));
    m_headerSeparator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_headerSeparator->setAutoFillBackground(true);
    applyColors();
    setUpPaging();
    setUpInput();
    setUpZoom();
    setUpNow();
}

void TimeGridCanvas::applyColors()
{
    // The separator is the last of the coloured widgets to be made, so once it exists the others
    // do too. A widget added to applyColors() has to be created before it.
    if (!m_headerSeparator)
        return; // still being set up
    const SemanticColors colors = Appearance::of(*this).colors;
    const auto paint = [](QWidget *widget, const QColor &color) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, color);
        widget->setPalette(palette);
    };
    paint(m_nowStrong, colors.red);
    paint(m_nowDot, colors.red);
    paint(m_headerSeparator, colors.separator);
    paint(m_corner, colors.background);
}

void TimeGridCanvas::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Palette changes that arrive while the colours are being set are ignored, so applyColors()
    // cannot set itself off again.
    if (event->type() == QEvent::PaletteChange && !m_applyingColors) {
        m_applyingColors = true;
        applyColors();
        m_applyingColors = false;
    }
}

// Stores the provider and reads nothing: live columns keep the events they hold until they are
// configured anew.
void TimeGridCanvas::setEventsProvider(EventsProvider provider)
{
    m_eventsProvider = std::move(provider);
}

QSize TimeGridCanvas::sizeHint() const
{
    return {900, 700};
}

QList<CalEvent> TimeGridCanvas::eventsOf(const QDateTime &day) const
{
    // A column past the calendar's ends has no day and no events.
    return m_eventsProvider && day.isValid() ? m_eventsProvider(day) : QList<CalEvent>();
}

bool TimeGridCanvas::isPaged() const
{
    return m_span.kind() != TimeGridSpan::Kind::Days;
}

// The columns one page step covers: for a paged span the days it shows of a week, such as 5 for a
// five-day work week, otherwise 1. It is at least 1 because recenter() divides by it.
int TimeGridCanvas::pageSize() const
{
    return isPaged() ? int(std::max<qsizetype>(1, m_days.offsets().size())) : 1;
}

std::pair<int, int> TimeGridCanvas::pageStartRange() const
{
    const int first = std::max(0, m_days.firstShownIndex(pageSize()));
    const int end = std::min(m_dayTotal, m_days.endShownIndex(pageSize()));
    // The last start is the one whose page ends exactly at the end: with 70 columns and 7 to a
    // page, pages start from 0 to 63. With fewer columns than a page, the first start is the sole
    // one.
    return {first, std::max(first, end - m_dayCount)};
}

int TimeGridCanvas::clampedPageStart(int index) const
{
    const auto [first, last] = pageStartRange();
    return std::clamp(index, first, last);
}

// Layout -----------------------------------------------------------------------------------

void TimeGridCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    // A size too small on either side leaves the last layout standing; the next usable size that
    // differs from it lays out again.
    if (size.width() > kMinLayoutSide && size.height() > kMinLayoutSide && size != m_laidOutSize)
        resetLayout(size);
}

void TimeGridCanvas::resetLayout(const QSize &size)
{
    stopVerticalAnimation();
    const bool first = m_laidOutSize.isEmpty();
    // Taken before sizeColumns(), because nearestIndex() reads the offset in terms of the old
    // column width.
    const QDateTime shown =
        first ? m_pendingAnchor : date(m_reportedIndex.value_or(nearestIndex()));
    const TimeGridMetrics before = m_metrics;
    const double offset = m_offsetY;
    m_laidOutSize = size;
    sizeColumns(size);
    if (first)
        m_metrics.hourHeight = m_preferredHourHeight.value_or(defaultHourHeight());

    // While this is set updateNow() returns at once, so the line is not placed with half-new
    // measures. recenter() clears it when its layout is complete.
    m_resetting = true;
    m_metrics.hourHeight = clampHourHeight(m_metrics.hourHeight);
    recenter(shown);

    if (first) {
        // Has to follow recenter(), which settles the page and the body's height that the offset
        // is computed and clamped with.
        setVerticalOffset(initialVerticalOffset());
        m_handshake.agree(m_pendingAnchor);
        if (m_reportedIndex)
            reportPageUnlessItHolds(*m_reportedIndex, m_pendingAnchor);
    } else {
        // recenter() has replaced the metrics by now, so the old ones and the old offset were
        // saved above to work out where the same hours lie at the new size.
        setVerticalOffset(m_metrics.offsetKeeping(before, offset));
    }
}

void TimeGridCanvas::sizeColumns(const QSize &size)
{
    const double scale = std::max<qreal>(1, devicePixelRatioF());
    const TimeGridGeometry::Columns columns = TimeGridGeometry::columns(
        size.width(), m_dayCount, TimeGridGutterView::preferredWidth(), scale);
    m_metrics.columnWidth = columns.columnWidth;
    m_gutterWidth = columns.gutterWidth;
    m_metrics.dateRowHeight = TimeGridGeometry::dateRowHeight(columns.columnWidth);
    m_metrics.monthOnFirstDay = m_dayCount >= 2;
}

// A page that merely starts before the day asked for (a week holding it) shows that day: the
// owner keeps its anchor. A day without a column on the page (a weekend day of the work week,
// which shows the next work week) is no anchor of this page: the owner learns the page's first
// day on the next turn of the event loop, unless another page has been reported meanwhile.
void TimeGridCanvas::reportPageUnlessItHolds(int first, const QDateTime &day)
{
    // With the page starting at column 14 and 7 days shown, columns 14 to 20 hold the day and
    // nothing is reported.
    const std::optional<int> column = m_days.exactIndex(day);
    if (column && *column >= first && *column < first + m_dayCount)
        return;
    QTimer::singleShot(0, this, [this, report = m_handshake.later(date(first))] {
        if (m_handshake.confirmLate(report))
            Q_EMIT anchorChanged(report.day);
    });
}

void TimeGridCanvas::layoutVertical()
{
    // The metrics must be settled before this, all-day rows and fitted hours included. The body
    // then starts below the band, and a fitted hour height is computed before applyVertical()
    // hands the metrics to the columns.
    const int header = bandHeight();
    m_body->setGeometry(0, header, width(), std::max(0, m_laidOutSize.height() - header));
    if (m_fitHours)
        m_metrics.hourHeight = fittedHourHeight();
    applyVertical(false);
    sizeHeaders(header);
    pin();
    layoutCorner();
}

void TimeGridCanvas::pin()
{
    const int header = bandHeight();
    const int gutter = int(std::lround(m_gutterWidth));
    m_corner->setGeometry(0, 0, gutter, header);
    m_corner->raise();
    m_headerSeparator->setGeometry(0, header - 1, width(), 1);
    m_headerSeparator->raise();
    // The gutter keeps its y, which carries the vertical offset; its left edge and width are what
    // is pinned. It is raised again because days may have been added since the last call.
    m_gutter->setGeometry(0, m_gutter->y(), gutter, m_gutter->height());
    m_gutter->raise();
    // The days show right of the gutter; what lies under it or beyond the edges is off screen.
    AccessibleRoles::setViewport(*this, QRect(gutter, 0, width() - gutter, height()));
}

// Column `index`'s rectangle in the body's (and the header band's) horizontal coordinates:
// edges rounded one by one, so that neighbours meet without gap or overlap.
QRect TimeGridCanvas::columnRect(int index) const
{
    // With columns 100.4 wide and no offset, column 0 runs from 0 to 100 and column 1 from 100 to
    // 201, so widths may differ by a pixel. The y carries the vertical offset, which suits the
    // body; the headers take just x and width.
    const double w = m_metrics.columnWidth;
    const int x0 = int(std::lround(index * w - m_offsetX));
    const int x1 = int(std::lround((index + 1) * w - m_offsetX));
    return QRect(x0, -int(std::lround(m_offsetY)), x1 - x0,
                 int(std::ceil(m_metrics.contentHeight())));
}

void TimeGridCanvas::setVerticalOffset(double offset)
{
    // Content 1200 high in a body of 700 scrolls from 0 to 500; content shorter than the body
    // stays at 0.
    const double most = std::max(0.0, m_metrics.contentHeight() - m_body->height());
    const double y = std::clamp(offset, 0.0, most);
    if (y == m_offsetY && !m_resetting)
        return;
    m_offsetY = y;
    const int top = -int(std::lround(m_offsetY));
    // A column spans the full height of the hours, so scrolling moves it and configures nothing.
    for (const TimeGridDay &day : m_strip.days())
        day.column->move(day.column->x(), top);
    m_gutter->move(0, top);
    // Forced, because NowState holds no vertical offset: within the same minute an unforced call
    // would find nothing changed and leave the line behind.
    updateNow(true);
}

void TimeGridCanvas::setHorizontalOffset(double offset)
{
    const double w = m_metrics.columnWidth;
    const auto [first, last] = pageStartRange();
    // The offset at which a column meets the gutter's right edge is its left edge less the gutter.
    // With columns of 100 and a gutter of 50, offset 650 puts column 7 at x 50.
    const double least = first * w - m_gutterWidth;
    const double x = std::clamp(offset, least, std::max(least, (last + m_dayCount) * w - width()));
    if (x == m_offsetX)
        return;
    m_offsetX = x;
    // The live days move first; tile() then drops those out of range and makes the missing ones at
    // the new offset.
    placeStrip();
    tile();
    updateNow(false);
    reportAnchorIfNeeded();
    // While the strip moves the all-day band only grows; it may shrink once the page settles.
    const std::pair<int, int> visible = visibleRange();
    if (!m_fitHours && !m_resetting && m_lastVisibleRange != visible) {
        m_lastVisibleRange = visible;
        updateAllDayRows(false, true);
    }
}

void TimeGridCanvas::reportAnchorIfNeeded()
{
    // A scroll the canvas started itself reported its target when it began.
    if (m_programmaticTarget)
        return;
    const int index = nearestIndex();
    if (m_reportedIndex == index)
        return;
    // Index and handshake are brought up to date before the signal, since a slot may call straight
    // back into the canvas.
    m_reportedIndex = index;
    const QDateTime day = date(index);
    m_handshake.report(day);
    Q_EMIT anchorChanged(day);
}

// Moves the live days to the offset; moving configures nothing.
void TimeGridCanvas::placeStrip()
{
    m_strip.place([this](int index) { return columnRect(index); });
}

void TimeGridCanvas::sizeHeaders(int band)
{
    for (auto it = m_strip.days().cbegin(); it != m_strip.days().cend(); ++it) {
        const QRect column = columnRect(it.key());
        it->header->setGeometry(column.x(), 0, column.width(), band);
    }
}

void TimeGridCanvas::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        const QPoint angle = event->angleDelta();
        // Falls back to the horizontal angle for systems that turn the wheel sideways while a
        // modifier is held.
        const int steps = angle.y() != 0 ? angle.y() : angle.x();
        // The factor is a power of the notches: one notch of 120 gives 1.1, two give 1.21, and one
        // backwards gives 1 / 1.1, which undoes the first. The pointer's height is passed in the
        // body's coordinates.
        zoom(std::pow(kZoomPerNotch, steps / kWheelStep), event->position().y() - m_body->y());
        event->accept();
        return;
    }
    QPoint delta = event->pixelDelta();
    const bool notch = delta.isNull();
    // A wheel that reports no pixels scrolls one hour a notch: at 48 pixels an hour, 120 × 48 /
    // 120 = 48.
    if (notch)
        delta = event->angleDelta() * (m_metrics.hourHeight / kWheelStep);
    if (event->modifiers() & Qt::ShiftModifier)
        delta = QPoint(delta.y(), delta.x());
    // A positive delta moves the content right or down, which makes the offset smaller; hence the
    // minus here and in the vertical case.
    if (delta.x() != 0)
        wheelHorizontally(-delta.x(), qint64(event->timestamp()), notch);
    if (delta.y() != 0) {
        ensureSnapped();
        setVerticalOffset(m_offsetY - delta.y());
    }
    event->accept();
}

// Positions --------------------------------------------------------------------------------

QDateTime TimeGridCanvas::date(int index)
{
    const auto cached = m_dateCache.constFind(index);
    if (cached != m_dateCache.cend())
        return *cached;
    const QDateTime day = m_days.date(index);
    m_dateCache.insert(index, day);
    return day;
}

int TimeGridCanvas::nearestIndex() const
{
    return TimeGridGeometry::nearestIndex(m_offsetX, m_gutterWidth, m_metrics.columnWidth,
                                          pageSize());
}

std::pair<int, int> TimeGridCanvas::visibleRange() const
{
    const double w = m_metrics.columnWidth;
    // The half pixels keep out columns that merely touch an edge. With columns of 100, a gutter of
    // 50, offset 650 and width 750 the range is 7 to 13; without them, column 14 would count
    // although none of it shows.
    int lo = int(std::floor((m_offsetX + m_gutterWidth + 0.5) / w));
    int hi = int(std::floor((m_offsetX + width() - 0.5) / w));
    lo = std::clamp(lo, 0, m_dayTotal - 1);
    hi = std::min(std::max(hi, lo), m_dayTotal - 1);
    return {lo, hi};
}

QDateTime TimeGridCanvas::weekStart(const QDateTime &date) const
{
    const QDate day = m_cal.date(date);
    if (!day.isValid())
        return date;
    const QDateTime start = m_cal.startOfDay(m_cal.weekStart(day));
    // Where the calendar cannot give the start of the week, the day itself serves as the start. An
    // invalid date was handed back unchanged above.
    return start.isValid() ? start : m_cal.startOfDay(day);
}

// Gives each index a new meaning, so the cached dates go. Offset, reported index, today's index
// and live days still count from the old base; recenter() renews them around this call.
void TimeGridCanvas::setBase(const QDateTime &day)
{
    m_baseDay = day;
    m_days = TimeGridDays::forSpan(m_span, m_cal, day);
    m_dateCache.clear();
}

// The strip ---------------------------------------------------------------------------------

void TimeGridCanvas::recenter(const QDateTime &date)
{
    if (!isLaidOut())
        return;
    stopVerticalAnimation();
    m_resetting = true;
    m_programmaticTarget.reset();
    m_lastVisibleRange.reset();
    // Live days are put away before the base moves, because the index they are filed under is
    // about to mean another day.
    m_strip.park();

    const double w = m_metrics.columnWidth;
    // Whole weeks on either side of the date: wide columns need fewer to cover the same reach,
    // within the two limits.
    const int weeks = std::clamp(int(kStripReach / w) / 7, kMinWeeks, kMaxWeeks);
    setBase(TimeGridDays::movedWeek(m_cal, weekStart(date), -weeks));
    // As many weeks follow as precede: 10 weeks of a five-day work week make 2 × 10 × 5 = 100
    // columns, with the shown week in the middle.
    m_dayTotal = int(2 * weeks * m_days.offsets().size());
    m_todayIndex = exactToday().value_or(kNoColumn);

    int page = m_days.index(date);
    // Paged spans start on a page boundary: with 5 columns a page, index 53 goes back to 50.
    if (isPaged())
        page = TimeGridDays::floorDiv(page, pageSize()) * pageSize();
    page = clampedPageStart(page);
    // Noted as reported without a signal, since the move was asked for and is no news.
    // resetLayout() deals with a first page that lacks the day asked for.
    m_reportedIndex = page;
    m_handshake.show(this->date(page));
    // Set directly: setHorizontalOffset() would tile and report in the middle of the reset.
    m_offsetX = page * w - m_gutterWidth;
    m_metrics.allDayRows =
        neededAllDayRows(std::max(page, 0), std::min(page + m_dayCount - 1, m_dayTotal - 1));
    if (m_fitHours) {
        const TimeGridHourRange hours = fittedHours(page);
        m_metrics.startHour = hours.lower;
        m_metrics.endHour = hours.upper;
    }
    // layoutVertical() still runs with m_resetting on, so its own updateNow() does nothing. The
    // line is placed at the end, when the flag is off and the days exist.
    layoutVertical();
    m_resetting = false;
    tile();
    updateNow(true);
}

void TimeGridCanvas::tile()
{
    if (!isLaidOut())
        return;
    const auto [lo, hi] = visibleRange();
    const auto [keepLo, keepHi] = keptRange();
    m_strip.keep(keepLo, keepHi);
    // While the strip moves only the days in view are made at once; the rest of the range
    // follows a few at a turn once it rests (drawAheadSome), keeping a glide's frames short.
    const bool moving = m_phase != ScrollPhase::Idle;
    const int makeLo = moving ? lo : keepLo;
    const int makeHi = moving ? hi : keepHi;
    for (int k = makeLo; k <= makeHi; ++k)
        makeDay(k);
    pin();
    announceDaysOnScreen();
    m_drawAhead.start();
}

void TimeGridCanvas::announceDaysOnScreen()
{
    // Scrolling tiles the strip often: nothing is measured while no screen reader listens.
    if (!QAccessible::isActive()) {
        // Forgetting the set means that a screen reader starting later is told of the days in view
        // as new ones.
        m_daysOnScreen.clear();
        return;
    }
    QSet<QWidget *> onScreen;
    for (const TimeGridDay &day : m_strip.days()) {
        for (QWidget *widget :
             {static_cast<QWidget *>(day.column), static_cast<QWidget *>(day.header)}) {
            if (!AccessibleRoles::isClippedAway(*widget))
                onScreen.insert(widget);
        }
    }
    // Shown and hidden are what the desktop's accessibility bus passes on as "showing" (it
    // drops a change of the off-screen state). Parked days were hidden, which Qt tells of
    // itself.
    const auto tell = [](const QSet<QWidget *> &widgets, QAccessible::Event type) {
        for (QWidget *widget : widgets) {
            if (widget->isHidden())
                continue;
            QAccessibleEvent event(widget, type);
            QAccessible::updateAccessibility(&event);
        }
    };
    // Widgets in both sets hear nothing; those that left the view are told hidden, those that
    // entered it shown.
    tell(m_daysOnScreen - onScreen, QAccessible::ObjectHide);
    tell(onScreen - m_daysOnScreen, QAccessible::ObjectShow);
    m_daysOnScreen = std::move(onScreen);
}

bool TimeGridCanvas::makeDay(int index)
{
    if (m_strip.contains(index))
        return false;
    // Read once and shared, so that column and header show the same events. Both are configured
    // before they are shown. The result tells whether a day was made.
    const QList<CalEvent> events = eventsOf(date(index));
    const TimeGridDay day = m_strip.make(index);
    configureColumn(day.column, index, events);
    day.column->show();
    configureHeader(day.header, index, events);
    day.header->show();
    return true;
}

QList<int> TimeGridCanvas::missingDays() const
{
    const auto [lo, hi] = visibleRange();
    const auto [keepLo, keepHi] = keptRange();
    QList<int> missing;
    for (int k = keepLo; k <= keepHi; ++k) {
        if (!m_strip.contains(k))
            missing.append(k);
    }
    // Nearest to the view first, ties in rising order: with 7 to 13 in view and 5, 6, 14 and 15
    // missing, the order is 6, 14, 5, 15.
    std::stable_sort(missing.begin(), missing.end(), [lo, hi](int a, int b) {
        return distanceToRange(a, lo, hi) < distanceToRange(b, lo, hi);
    });
    return missing;
}

std::pair<int, int> TimeGridCanvas::keptRange() const
{
    const auto [lo, hi] = visibleRange();
    // One page more on either side of the view, within the strip: 7 to 13 in view with 7 days a
    // page keeps 0 to 20.
    return {std::max(lo - m_dayCount, 0), std::min(hi + m_dayCount, m_dayTotal - 1)};
}

int TimeGridCanvas::distanceToRange(int index, int lo, int hi)
{
    return index < lo ? lo - index : (index > hi ? index - hi : 0);
}

TimeGridDay TimeGridCanvas::newDay()
{
    auto *column = new TimeGridColumnView(m_cal, m_body);
    connect(column, &TimeGridColumnView::activated, this, &TimeGridCanvas::activated);
    // A new column goes beneath its siblings in the body, the now line and gutter among them;
    // likewise its header goes under the corner.
    column->lower();
    auto *header = new TimeGridHeaderView(m_cal, this);
    header->stackUnder(m_corner);
    connectHeader(header);
    return {column, header};
}

void TimeGridCanvas::placeColumn(TimeGridColumnView *column, int index)
{
    column->setCalendar(m_cal);
    column->setTimeZoneId(m_zoneId);
    // A zoom or a move to other hours lays out every live column when it ends; the tiles
    // stretched on the way are then drawn anew, a few at a time.
    const bool stretching = m_zooming || isAnimatingVertical();
    // Compared before setStretching() overwrites the old state: just a column that leaves
    // stretching needs sharpening.
    if (column->isStretching() && !stretching)
        m_sharpen.start();
    column->setStretching(stretching);
    column->setGeometry(columnRect(index));
}

void TimeGridCanvas::configureColumn(TimeGridColumnView *column, int index,
                                     const QList<CalEvent> &events)
{
    placeColumn(column, index);
    column->configure(date(index), events, m_metrics);
    dropStaleFocusRing();
}

void TimeGridCanvas::configureHeader(TimeGridHeaderView *header, int index,
                                     const QList<CalEvent> &events)
{
    const QRect rect = columnRect(index);
    header->setGeometry(rect.x(), 0, rect.width(), bandHeight());
    const QDateTime day = date(index);
    QList<CalEvent> allDay;
    for (const CalEvent &event : events) {
        if (event.isAllDay)
            allDay.append(event);
    }
    const bool today = m_todayIndex == index;
    // The rebuild is skipped when all that the header shows is unchanged. A header that was never
    // built is let through even if its initial fields happen to match. The geometry is set before
    // this test because a move alone needs no rebuild.
    if (header->day == day && header->allDay == allDay && header->isToday == today
        && header->metrics == m_metrics && header->rebuildCount() > 0) {
        return;
    }
    header->setCalendar(m_cal);
    header->day = day;
    header->allDay = allDay;
    header->isToday = today;
    header->metrics = m_metrics;
    header->rebuild();
    dropStaleFocusRing();
}

// Vertical layout ---------------------------------------------------------------------------

double TimeGridCanvas::availableHeight() const
{
    return TimeGridGeometry::availableHeight(m_laidOutSize.height(), m_metrics, 0);
}

int TimeGridCanvas::shownHours() const
{
    // At least 1, so that sharing the height among the hours cannot divide by zero.
    return std::max(1, m_metrics.endHour - m_metrics.startHour);
}

double TimeGridCanvas::clampHourHeight(double requested) const
{
    return TimeGridGeometry::clampHourHeight(requested, availableHeight(), shownHours());
}

double TimeGridCanvas::fittedHourHeight() const
{
    return TimeGridGeometry::fittedHourHeight(availableHeight(), shownHours());
}

double TimeGridCanvas::defaultHourHeight() const
{
    return TimeGridGeometry::defaultHourHeight(m_laidOutSize.width() >= kRegularWidth);
}

double TimeGridCanvas::initialVerticalOffset()
{
    const int first = m_reportedIndex.value_or(nearestIndex());
    const std::optional<int> today = exactToday();
    if (today && *today >= first && *today < first + m_dayCount)
        return hourBeforeNowOffset();
    // May lie outside the scroll range, as on a page whose hours start after 8;
    // setVerticalOffset() clamps it.
    return m_metrics.y(kMorningHour * 60) - kMorningMargin;
}

double TimeGridCanvas::hourBeforeNowOffset() const
{
    // At 10:30, minute 630, the page opens at minute 570, which is 9:30, less the margin.
    return m_metrics.y(nowMinute() - kHourBeforeNowMinutes) - kHourBeforeNowMargin;
}

TimeGridHourRange TimeGridCanvas::fittedHours(int page)
{
    if (!m_fitHours)
        return {};
    QList<std::pair<QDateTime, QList<CalEvent>>> days;
    for (int k = page; k < page + m_dayCount; ++k) {
        const QDateTime day = date(k);
        days.append({day, eventsOf(day)});
    }
    return TimeGridHours::range(days, *m_fitHours, m_cal);
}

void TimeGridCanvas::applyVertical(bool visibleOnly)
{
    const double most = std::max(0.0, m_metrics.contentHeight() - m_body->height());
    // New metrics can make the content shorter, so the offset is pulled back before anything is
    // placed by it.
    if (m_offsetY > most)
        m_offsetY = most;
    const auto [lo, hi] = visibleRange();
    for (auto it = m_strip.days().cbegin(); it != m_strip.days().cend(); ++it) {
        // Columns out of view keep their old measures after such a call, until a full one reaches
        // them.
        if (visibleOnly && (it.key() < lo || it.key() > hi))
            continue;
        // Only the metrics changed: the column keeps the day and the events it holds.
        TimeGridColumnView *column = it->column;
        placeColumn(column, it.key());
        // Copies (shared, cheap): configure() assigns to what the column holds.
        const QDateTime day = column->day();
        const QList<CalEvent> events = column->events();
        column->configure(day, events, m_metrics);
    }
    m_gutter->setGeometry(0, -int(std::lround(m_offsetY)), int(std::lround(m_gutterWidth)),
                          int(std::ceil(m_metrics.contentHeight())));
    updateNow(true);
}

void TimeGridCanvas::layoutCorner()
{
    const TimeGridMetrics &m = m_metrics;
    if (m.allDayRows == 0) {
        m_corner->labelRect = QRectF();
        m_corner->chevronRect = QRectF();
    } else {
        m_corner->labelRect =
            QRectF(0, m.dateRowHeight + (m.chipHeight - 12) / 2, m_gutterWidth - 4, 12);
        // The chevron stays while expanded even if nothing is hidden, or there would be no way to
        // collapse the rows again.
        const bool chevron = m_hasHiddenAllDay || m_allDayExpanded;
        m_corner->chevronRect =
            chevron ? QRectF(m_gutterWidth - 18, m_corner->labelRect.bottom() + 1, 14, 12)
                    : QRectF();
    }
    m_corner->expanded = m_allDayExpanded;
    m_corner->update();
}

int TimeGridCanvas::neededAllDayRows(int from, int to)
{
    int needed = 0;
    for (int k = from; k <= to; ++k) {
        int count = 0;
        for (const CalEvent &event : eventsOf(date(k)))
            count += event.isAllDay ? 1 : 0;
        needed = std::max(needed, count);
    }
    int collapsed = kNarrowCollapsedRows;
    if (m_metrics.columnWidth >= kWideColumn && m_laidOutSize.height() >= kTallCanvas)
        collapsed = kWideCollapsedRows;
    // Days with 1, 5 and 2 all-day events need 5 rows. Collapsed to 3, two are hidden and 3 is
    // returned; expanded, it is 5 or kMaxAllDayRows, whichever is less. layoutCorner() reads the
    // flag set here, so it has to run afterwards.
    m_hasHiddenAllDay = needed > collapsed;
    return std::min(needed, m_allDayExpanded ? kMaxAllDayRows : collapsed);
}

void TimeGridCanvas::configureHeaders()
{
    for (auto it = m_strip.days().cbegin(); it != m_strip.days().cend(); ++it)
        configureHeader(it->header, it.key(), it->column->events());
}

// The now line -------------------------------------------------------------------------------

std::optional<int> TimeGridCanvas::exactToday() const
{
    return m_days.exactIndex(m_clock());
}

double TimeGridCanvas::nowMinute() const
{
    const QDateTime now = m_clock();
    const QDateTime start = m_cal.startOfDay(now);
    if (now < start)
        return 0;
    // Where the calendar cannot count a day further, 24 hours stand in for the day's length.
    const QDateTime next = m_cal.addDays(start, 1).value_or(start.addSecs(86400));
    if (now >= next)
        return 1440;
    // Read from the wall clock, not from the time elapsed since midnight: 14:30:30 is 870.5 even
    // on a day when the clocks changed.
    const QTime time = m_cal.local(now).time();
    return time.hour() * 60 + time.minute() + time.second() / 60.0;
}

void TimeGridCanvas::updateNow(bool force)
{
    if (!isLaidOut() || m_resetting)
        return;
    const int today = exactToday().value_or(kNoColumn);
    // Past midnight another column, or none, is today, and the headers mark it. configureHeader()
    // rebuilds just those whose mark changed.
    if (today != m_todayIndex) {
        m_todayIndex = today;
        configureHeaders();
    }
    const double minute = nowMinute();
    const auto [lo, hi] = visibleRange();
    const TimeGridMetrics &m = m_metrics;
    const bool inHours = m.startHour * 60 <= minute && minute <= m.endHour * 60;
    const bool visible = lo <= today && today <= hi;
    // The minute is cut to a whole number, so unforced calls within one minute redraw nothing.
    const NowState state{today, int(minute), visible, inHours};
    if (!force && m_nowState == state)
        return;
    m_nowState = state;
    m_nowShown = visible && inHours;
    if (m_nowShown) {
        // The offset is rounded just as for the columns, so line and hours shift by the same whole
        // pixels. The dot is centred on the line: at y 300 its top is 296.
        const double y = m.y(minute) - std::lround(m_offsetY);
        const QRect column = columnRect(today);
        m_nowStrong->setGeometry(
            QRectF(column.x(), y - kNowLineHeight / 2, column.width(), kNowLineHeight)
                .toAlignedRect());
        m_nowDot->setGeometry(column.x(), int(std::lround(y - kDotSize / 2.0)), kDotSize, kDotSize);
        m_nowStrong->raise();
        m_nowDot->raise();
        // Raised last, so that the gutter covers the line and dot where today's column slides
        // beneath it.
        m_gutter->raise();
    }
    m_nowStrong->setVisible(m_nowShown);
    m_nowDot->setVisible(m_nowShown);
    m_gutter->configure(m_metrics, m_nowShown ? std::optional<double>(minute) : std::nullopt);
}

bool TimeGridCanvas::isNowLineShown() const
{
    return m_nowShown;
}

QRect TimeGridCanvas::nowLineGeometry() const
{
    // In the body's coordinates. While the line is hidden this is the last place it had, so ask
    // isNowLineShown() first.
    return m_nowStrong->geometry();
}
