/*
 * Shows the agenda as one long scrolling list of days, painted by hand and read from the calendar
 * store in a window that grows as the user scrolls. reload() reads the window's days into
 * m_listed, replan() measures them, and applyPlan() installs the resulting m_plan, the scroll
 * range and the position; painting, hit testing and the keys then work from these. Section numbers
 * index m_listed and m_plan alike, so a change to the list must be followed by a new plan.
 * Scrolling comes back through listScrolled(), which moves the anchor to the day on top and checks
 * whether the foot has appeared. m_placing marks moves made by the layout itself, so that they do
 * not count as scrolling by the user.
 */
#include "AgendaView.h"

#include "AgendaAccessibility.h"

#include "Appearance/Appearance.h"
#include "BarberPole.h"
#include "CalendarStore.h"
#include "Text/DateTexts.h"
#include "UI/AccessibleRoles.h"
#include "UI/DrawnText.h"
#include "UI/LoadingIndicator.h"
#include "Weather/WeatherStore.h"
#include "WeatherBadge.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Agenda;

namespace {

constexpr int kSpinnerSpokes = 8;
// With eight spokes at 100 ms each, the spinner takes 0.8 s for a full turn.
constexpr int kSpinnerIntervalMs = 100;
constexpr int kScrollStep = 20;

// Lays out at most `lines` lines of `text` in `width`, the last one elided.
QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int lines)
{
    // A single line needs no text layout: eliding the whole text gives the same result for less
    // work.
    if (lines <= 1)
        return {QFontMetricsF(font).elidedText(text, Qt::ElideRight, width)};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList result;
    layout.beginLayout();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const bool last = i == lines - 1;
        // The last line takes all the text that is left, not just what fitted, so that eliding it
        // shows an ellipsis when something was cut off.
        const QString piece =
            last ? text.mid(line.textStart()) : text.mid(line.textStart(), line.textLength());
        result.append(last ? QFontMetricsF(font).elidedText(piece.trimmed(), Qt::ElideRight, width)
                           : piece.trimmed());
    }
    layout.endLayout();
    return result;
}

} // namespace

// The scroll area inside the view. It holds no agenda state: what reaches its viewport is handed
// to the view, which keeps the list, the plan and the scroll logic in one place. A change of the
// scroll bar's value arrives here as scrollContentsBy(), within the setValue() call that caused
// it.
class AgendaView::List : public QAbstractScrollArea {
public:
    explicit List(AgendaView &view)
        : QAbstractScrollArea(&view)
        , m_view(view)
    {}

protected:
    void paintEvent(QPaintEvent *event) override { m_view.paintList(event); }
    void resizeEvent(QResizeEvent *event) override
    {
        // Titles wrap by width and the scroll range depends on height, so a resize needs a new
        // plan.
        QAbstractScrollArea::resizeEvent(event);
        m_view.replan();
    }
    void scrollContentsBy(int, int) override { m_view.listScrolled(); }
    void mousePressEvent(QMouseEvent *event) override { m_view.pressList(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { m_view.releaseList(event); }

public:
    // Scrolls by the key as a scroll area does, or leaves it ignored. Called directly rather
    // than sent: a key the list ignores would go on to its parent, the view that passed it on.
    void scrollByKey(QKeyEvent *event) { QAbstractScrollArea::keyPressEvent(event); }

private:
    AgendaView &m_view;
};

AgendaView::AgendaView(CalendarStore &store, const QDateTime &anchor, ViewClock clock,
                       QWidget *parent)
    : ModeView(parent)
    , m_list(new List(*this))
    , m_store(store)
    , m_weather(&WeatherStore::shared())
    , m_clock(std::move(clock))
    , m_anchor(anchor)
    , m_window(Window::around(anchor))
{
    // The static initialiser runs once per process, so further agenda views do not install the
    // factory again.
    static const bool accessible = [] {
        QAccessible::installFactory(&Agenda::accessibleFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("agenda"));
    setAccessibleName(tr("Agenda"));
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    // The view takes the focus, not the list, so that its keyPressEvent() sees each key first and
    // passes on those it has no use for.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // paintList() fills the background itself.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(kScrollStep);

    m_showEarlier = new QPushButton(tr("Show Earlier"), viewport());
    m_showEarlier->setObjectName(QStringLiteral("showEarlier"));
    m_showEarlier->setFlat(true);
    m_showEarlier->setCursor(Qt::PointingHandCursor);
    connect(m_showEarlier, &QPushButton::clicked, this, &AgendaView::extendBack);

    // The animation drives the scroll bar's value, so each of its steps passes through
    // listScrolled() like any other scroll; isAnimating() tells the two apart.
    m_scroll = new QPropertyAnimation(verticalScrollBar(), "value", this);
    m_scroll->setDuration(kScrollAnimationMs);
    m_scroll->setEasingCurve(QEasingCurve::InOutCubic);

    m_spinner.setInterval(kSpinnerIntervalMs);
    connect(&m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerPhase = (m_spinnerPhase + 1) % kSpinnerSpokes;
        // Repaints just the strip that holds the foot, turned from list to viewport coordinates,
        // since the timer fires ten times a second.
        const int top = int(std::floor(m_plan.footTop)) - scrollPosition();
        viewport()->update(0, top, viewport()->width(), int(std::ceil(m_metrics.footHeight)));
    });

    m_loading = new LoadingIndicator(LoadingIndicator::Backdrop::Clear, viewport());

    // The start and the end of a load each come with a new revision, isLoading() already
    // changed: reading the days again there also turns the loading indicator on or off.
    connect(&m_store, &CalendarStore::revisionChanged, this, &AgendaView::reload);
    if (m_weather)
        connect(m_weather, &WeatherStore::changed, this, &AgendaView::replan);

    // The metrics come before reload(), whose replan() measures with them.
    m_metrics = Metrics::from(Appearance::of(*this).type);
    m_showEarlier->setFont(m_metrics.button);
    styleButton();
    reload();
}

AgendaView::~AgendaView() = default;

QSize AgendaView::sizeHint() const
{
    return {420, 720};
}

QWidget *AgendaView::viewport() const
{
    return m_list->viewport();
}

QScrollBar *AgendaView::verticalScrollBar() const
{
    return m_list->verticalScrollBar();
}

// How far the list is scrolled, in pixels. Subtracting it turns a height in the plan into one in
// the viewport; adding it goes the other way, as the mouse handlers do.
int AgendaView::scrollPosition() const
{
    return verticalScrollBar()->value();
}

bool AgendaView::isAnimating() const
{
    return m_scroll->state() == QAbstractAnimation::Running;
}

// Moves the agenda to a date chosen elsewhere. The signal goes out before the list moves, and
// scrollToAnchor() may then settle on another day and signal again: an anchor on an empty
// Wednesday with the next events on Friday announces both. While the store loads there is nothing
// to land on, and reload() does the scrolling once the days are there.
void AgendaView::setAnchor(const QDateTime &anchor)
{
    if (anchor == m_anchor)
        return;
    m_anchor = anchor;
    Q_EMIT anchorChanged(m_anchor);
    // The list itself moved the anchor here.
    if (m_scrolledDay && *m_scrolledDay == anchor)
        return;
    const Window moved = m_window.movedTo(anchor);
    if (moved != m_window) {
        m_window = moved;
        reload();
    }
    // A hidden view jumps straight to the day instead of animating.
    scrollToAnchor(isVisible());
}

// Scrolls to the listed day that best matches the anchor and makes that day the anchor. The
// window's first day is listed even when empty, but it is no target unless it is today or has
// events.
void AgendaView::scrollToAnchor(bool animated)
{
    QList<QDateTime> targets;
    for (const ListedDay &day : std::as_const(m_listed)) {
        if (!day.events.isEmpty() || day.day == m_today)
            targets.append(day.day);
    }
    const std::optional<QDateTime> day = target(m_anchor, targets);
    if (!day)
        return;
    // Noted before the move, so that followScroll() does not take a later small scroll within the
    // same day for a new one.
    m_scrolledDay = day;
    scrollToDay(*day, animated);
    setAnchorFromList(*day);
}

// The earlier days are inserted above what is on screen. The list does not jump, because replan(),
// called by reload(), keeps the day at the top of the viewport where it was.
void AgendaView::extendBack()
{
    m_window = m_window.extendedBack();
    reload();
}

// Records and announces a day the list has already reached. Unlike setAnchor() it neither scrolls
// nor touches the window, so a scroll cannot set off another one.
void AgendaView::setAnchorFromList(const QDateTime &day)
{
    if (day == m_anchor)
        return;
    m_anchor = day;
    Q_EMIT anchorChanged(m_anchor);
}

// Finds a day by binary search, which needs m_listed in ascending order. A day that is not listed
// gives the next listed one, and a day after the last gives m_listed.size(), so callers must check
// the index, and the day too where it has to match.
qsizetype AgendaView::sectionOf(const QDateTime &day) const
{
    const auto found = std::lower_bound(
        m_listed.cbegin(), m_listed.cend(), day,
        [](const ListedDay &listed, const QDateTime &value) { return listed.day < value; });
    return qsizetype(found - m_listed.cbegin());
}

// Reads the whole window again and lays it out anew. This is also where m_today is renewed, so a
// change of date shows after the next reload.
void AgendaView::reload()
{
    m_today = startOfDay(m_clock());
    // Every day reads as empty until the store has read the database: list none meanwhile.
    const bool loading = m_store.isLoading();
    // True just once, on the first reload after loading ends. The exchange stands on the left of
    // && so that the flag is stored in either case.
    const bool loaded = std::exchange(m_listedWhileLoading, loading) && !loading;
    m_loading->setActive(loading);
    m_showEarlier->setVisible(!loading);
    m_listed = loading ? QList<ListedDay>()
                       : Agenda::listedDays(m_store.days(m_window.start, m_window.end),
                                            m_window.start, m_today);
    // The window has been read in one go, so a fillForward() still queued from earlier growth
    // finds nothing left to do and returns.
    m_filledTo = m_window.end;
    prefetchAhead();
    replan();
    // The list opens on the window's first day; an anchor moved while loading is shown now.
    if (loaded && startOfDay(m_anchor) != m_window.start)
        scrollToAnchor(false);
}

// Measures the whole list again while holding the day at the top in place. The new generation
// number keeps tile() from finding pictures painted for the old layout.
void AgendaView::replan()
{
    ++m_generation;
    // The section at the top of the viewport, and how far the viewport's top lies below its
    // top (negative above the first section), as the plan now stands.
    std::optional<QDateTime> keepDay;
    qreal keepOffset = 0;
    const int position = scrollPosition();
    // While the bar is being placed its value is in transit and says nothing about where the user
    // is, so no day is kept then.
    if (const std::optional<qsizetype> top = m_plan.sectionAt(position);
        top && *top < m_plan.sections.size() && !m_placing) {
        // The plan may be older than m_listed: find the day by its place in the old plan.
        keepDay = m_plannedDays.value(*top);
        // At position 530 in a section that starts at 500 the offset is 30; if the section starts
        // at 900 in the new plan, applyPlan() sets the bar to 930.
        keepOffset = position - m_plan.sections[*top].top;
    }
    applyPlan(Agenda::plan(m_listed, m_metrics, viewport()->width(), hasWeather()), keepDay,
              keepOffset);
}

// Gives the planner a test for days with a forecast. It captures the store's pointer and not the
// view, and without a weather store it answers false for every day.
std::function<bool(const QDateTime &)> AgendaView::hasWeather() const
{
    const WeatherStore *weather = m_weather;
    return [weather](const QDateTime &day) { return weather && weather->day(day).has_value(); };
}

// Moves the window's end first, because fillForward() reads up to that end and prefetchAhead()
// asks for the days beyond it.
void AgendaView::growForward()
{
    m_window = m_window.extendedForward();
    fillForward();
    prefetchAhead();
}

void AgendaView::prefetchAhead()
{
    // The days the next growth lists are read while the user still scrolls towards them.
    m_store.prefetch(m_window.end, m_window.end.addDays(Agenda::kForwardDays));
}

// Adds the days between m_filledTo and the window's end in slices of at most kFillDays, one for
// each turn of the event loop, so that painting and input get their turn in between. Days without
// events may leave a slice with nothing to list; the fill then simply goes on with the next one.
void AgendaView::fillForward()
{
    if (m_filledTo >= m_window.end)
        return;
    const QDateTime from = m_filledTo;
    // The window's end may lie in the middle of a day. Counting from the start of that day puts
    // the following slices back on day boundaries.
    const QDateTime to = std::min(m_window.end, startOfDay(from).addDays(kFillDays));
    // The list so far holds every day that starts before `from`.
    QList<Day> added = m_store.days(from, to);
    // If `from` is 3 PM, the day holding it began earlier and is already in the list; without this
    // it could appear twice.
    added.removeIf([&from](const Day &day) { return day.first < from; });
    m_filledTo = to;
    QList<ListedDay> listed = Agenda::listedDays(added, m_window.start, m_today);
    if (!listed.isEmpty() && !m_listed.isEmpty()) {
        const QDate before = m_listed.last().day.date();
        const QDate first = listed.first().day.date();
        // listedDays() gives the first day of each slice a month header, as it cannot know what
        // came before. After a list ending on 3 March, a slice starting on 9 March loses that
        // header and one starting on 2 April keeps it.
        listed.first().showMonth = before.year() != first.year() || before.month() != first.month();
    }
    if (!listed.isEmpty()) {
        m_listed.append(listed);
        // The bands from the foot down now hold days; those above stay as painted.
        const qsizetype firstChanged = qsizetype(std::floor(m_plan.sentinelTop / kTileHeight));
        const QStringList keys = m_tiles.keys();
        for (const QString &key : keys) {
            // The first field of the key is the band's number, as tile() writes it. The generation
            // is not raised here, so the pictures further up remain in use.
            if (key.section(u'|', 0, 0).toLongLong() >= firstChanged)
                m_tiles.remove(key);
        }
        // The plan is moved out, extended and put back by applyPlan(). Nothing may read m_plan in
        // between, and m_listed must already hold the new days, since applyPlan() copies their
        // dates.
        Plan planned = std::move(m_plan);
        extend(planned, listed, m_metrics, hasWeather());
        // The new sections lie below the old ones: the position stays as it is.
        applyPlan(std::move(planned), std::nullopt, 0);
    }
    if (m_filledTo < m_window.end)
        QTimer::singleShot(0, this, &AgendaView::fillForward);
}

// Installs a plan along with the dates it was made for, then fits the scroll bar to it. With
// `keepDay` the bar is moved so that this day stays at the same offset below the viewport's top;
// without it the value stays, as far as the new range allows.
void AgendaView::applyPlan(Plan planned, const std::optional<QDateTime> &keepDay, qreal keepOffset)
{
    m_plan = std::move(planned);
    m_plannedDays.clear();
    m_plannedDays.reserve(m_listed.size());
    for (const ListedDay &day : std::as_const(m_listed))
        m_plannedDays.append(day.day);

    // Setting the range can clamp the value, and that calls followScroll() as setValue() does. The
    // flag keeps such moves from changing the anchor.
    m_placing = true;
    QScrollBar *bar = verticalScrollBar();
    const int visible = viewport()->height();
    // Rounded up so that the last part of a pixel can be reached: a plan 1500.4 high in a viewport
    // of 720 gives a maximum of 1501 - 720 = 781. A list shorter than the viewport gives 0.
    bar->setRange(0, std::max(0, int(std::ceil(m_plan.height)) - visible));
    bar->setPageStep(std::max(1, visible));
    // A running animation sets the bar's value itself, so the position is left to it.
    if (keepDay && !m_plan.sections.isEmpty() && !isAnimating()) {
        // The same day when it is still listed, else the next listed one (or the last).
        const qsizetype index = std::min(sectionOf(*keepDay), m_plan.sections.size() - 1);
        bar->setValue(int(std::lround(m_plan.sections[index].top + keepOffset)));
    }
    m_placing = false;
    // Called here as well as in followScroll(), because a bar whose value did not change reports
    // no scroll even though the button's height or the foot may have moved.
    placeButton();
    viewport()->update();
    checkFoot();
}

// The button is a real child widget and does not move with the painted list. Its top is set to
// minus the scroll position, so it leaves the viewport along with the first days.
void AgendaView::placeButton()
{
    m_showEarlier->setGeometry(0, -scrollPosition(), viewport()->width(),
                               int(std::lround(m_plan.buttonHeight)));
}

void AgendaView::styleButton()
{
    QPalette palette = m_showEarlier->palette();
    palette.setColor(QPalette::ButtonText, Appearance::of(*this).colors.accent);
    m_showEarlier->setPalette(palette);
}

// Runs on each change of the scroll position. The button and the foot follow in every case, but
// the anchor follows just the user's own scrolling: during an animation the days passing by would
// otherwise be announced one after another.
void AgendaView::followScroll()
{
    placeButton();
    checkFoot();
    if (m_placing || isAnimating())
        return;
    const std::optional<qsizetype> top = m_plan.sectionAt(scrollPosition());
    if (!top || *top >= m_plannedDays.size())
        return;
    // Taken from m_plannedDays and not m_listed, since sectionAt() answers for the plan, and
    // reload() replaces the list before the plan.
    const QDateTime day = m_plannedDays[*top];
    if (m_scrolledDay == day)
        return;
    m_scrolledDay = day;
    setAnchorFromList(day);
}

// Decides from the scroll position whether the window must grow and whether the spinner runs. Two
// areas matter: the narrow sentinel strip, whose appearance triggers growth, and the whole foot,
// which holds the spinner. It must run after any change of position, plan or visibility, because
// FootWatch reacts to the change from hidden to shown.
void AgendaView::checkFoot()
{
    const qreal top = scrollPosition();
    const qreal bottom = top + viewport()->height();
    // While loading the list is empty: its foot neither spins nor grows the window.
    const bool shown = isVisible() && !m_listedWhileLoading;
    const bool sentinel =
        shown && m_plan.sentinelTop < bottom && m_plan.sentinelTop + kSentinelHeight > top;
    if (m_foot.update(sentinel)) {
        // Grown on the next turn of the event loop: the scroll that revealed the foot is
        // still being handled.
        QTimer::singleShot(0, this, &AgendaView::growForward);
    }
    const bool footShown = shown && m_plan.sentinelTop < bottom && m_plan.height > top;
    // Restarting an active timer would begin its interval again, and steady scrolling would then
    // hold the spinner still.
    if (footShown && !m_spinner.isActive())
        m_spinner.start();
    else if (!footShown)
        m_spinner.stop();
}

// Brings the top of a day's section to the top of the viewport, or as near to it as the range
// allows. For a day that is not listed it takes the next listed one, and after the last day it
// does nothing.
void AgendaView::scrollToDay(const QDateTime &day, bool animated)
{
    const qsizetype index = sectionOf(day);
    if (index >= m_plan.sections.size())
        return;
    QScrollBar *bar = verticalScrollBar();
    // Near the end of the list the bar cannot go far enough: a section at 2000 with a maximum of
    // 1781 ends at 1781. The animation needs this value as well, or its last steps would have no
    // effect.
    const int value = std::min(bar->maximum(), int(std::lround(m_plan.sections[index].top)));
    // An animation still running would go on writing its own values over the new position.
    m_scroll->stop();
    if (animated && value != bar->value()) {
        m_scroll->setStartValue(bar->value());
        m_scroll->setEndValue(value);
        m_scroll->start();
        return;
    }
    m_placing = true;
    bar->setValue(value);
    m_placing = false;
    placeButton();
    checkFoot();
}

void AgendaView::showEvent(QShowEvent *event)
{
    ModeView::showEvent(event);
    // checkFoot() treats a hidden view as showing no foot, so a foot that is already in range must
    // be looked at again once the view appears.
    checkFoot();
}

// Down and Up walk the events, Return and Space open the focused one; other keys scroll the
// list as they would in any scroll area.
void AgendaView::keyPressEvent(QKeyEvent *event)
{
    // Keys with Shift, Ctrl and the like go to the list. The keypad modifier is let through,
    // because the Enter key of the keypad carries it.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        m_list->scrollByKey(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Down:
        moveFocus(1);
        return;
    case Qt::Key_Up:
        moveFocus(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (const std::optional<RowKey> key = focusedRow()) {
            if (const std::optional<Plan::Hit> row = rowOf(*key)) {
                // The focused row may have been scrolled away; it is brought back into sight
                // before it is opened.
                scrollToRow(*row);
                selectRow(*row);
                return;
            }
        }
        // Without a focused row there is nothing to open, and the key goes to the list like the
        // others.
        break;
    default:
        break;
    }
    m_list->scrollByKey(event);
}

void AgendaView::focusInEvent(QFocusEvent *event)
{
    ModeView::focusInEvent(event);
    // Holds for the length of this call, so that announceFocus(), reached directly or through
    // focusRow(), can tell an arriving focus from a move between rows.
    const QScopedValueRollback takingFocus(m_takingFocus, true);
    // Tabbing in, or switching to the agenda, lands on a row at once, so the focus shows
    // where the keys will act.
    const Qt::FocusReason reason = event->reason();
    const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                            || reason == Qt::ShortcutFocusReason;
    if (byKeyboard && !focusedRow()) {
        if (const std::optional<Plan::Hit> row = firstShownRow()) {
            focusRow(*row);
            return;
        }
    }
    viewport()->update();
    announceFocus();
}

void AgendaView::focusOutEvent(QFocusEvent *event)
{
    ModeView::focusOutEvent(event);
    viewport()->update();
}

// The focus is stored as a day and an event id, not as indices, so it outlives a reload. A row
// that is no longer listed gives nothing here, but m_focusRow is kept and counts again if the row
// returns.
std::optional<AgendaView::RowKey> AgendaView::focusedRow() const
{
    if (!m_focusRow || !rowOf(*m_focusRow))
        return std::nullopt;
    return m_focusRow;
}

// Finds the next event up or down the list; `step` must be 1 or -1, as it moves both the row and
// the section. Days without events are passed over: from row 1 of a two-event day, step 1 gives
// row 2, which does not exist, then row 0 of an empty day, which fails too, then row 0 of the day
// after.
std::optional<Plan::Hit> AgendaView::neighbourRow(const Plan::Hit &from, int step) const
{
    qsizetype section = from.section;
    qsizetype row = from.row + step;
    while (section >= 0 && section < m_listed.size()) {
        const qsizetype count = m_listed[section].events.size();
        if (row >= 0 && row < count)
            return Plan::Hit{section, row};
        section += step;
        if (section < 0 || section >= m_listed.size())
            break;
        row = step > 0 ? 0 : m_listed[section].events.size() - 1;
    }
    return std::nullopt;
}

// Prefers the first row that is wholly in sight and falls back on the first that shows in part.
// There is none when just empty days are in view.
std::optional<Plan::Hit> AgendaView::firstShownRow() const
{
    const qreal top = scrollPosition();
    const qreal bottom = top + viewport()->height();
    std::optional<Plan::Hit> partly;
    for (const RowKey &key : visibleRows()) {
        const std::optional<Plan::Hit> row = rowOf(key);
        if (!row)
            continue;
        const QRectF rect = m_plan.rowRect(row->section, row->row);
        if (rect.top() >= top && rect.bottom() <= bottom)
            return row;
        if (!partly)
            partly = row;
    }
    return partly;
}

void AgendaView::moveFocus(int step)
{
    std::optional<Plan::Hit> next;
    if (const std::optional<RowKey> key = focusedRow()) {
        const std::optional<Plan::Hit> current = rowOf(*key);
        // A focused row scrolled out of sight comes back first; the next key moves on.
        const QRect shown = rowRectInViewport(*current);
        // QRect::bottom() is the last pixel row inside the rectangle. A row at 680 with a height
        // of 40 has its bottom at 719 and so still fits a viewport of 720.
        const bool inSight = shown.top() >= 0 && shown.bottom() < viewport()->height();
        next = inSight ? neighbourRow(*current, step) : current;
        if (!next)
            return; // the first or the last event: the focus stays
    } else {
        next = firstShownRow();
    }
    if (next)
        focusRow(*next);
}

// Takes a position that is valid in m_listed, without checking it. The row is scrolled into sight
// before it is announced.
void AgendaView::focusRow(const Plan::Hit &row)
{
    m_focusRow = RowKey{m_listed[row.section].day, m_listed[row.section].events[row.row].id};
    scrollToRow(row);
    viewport()->update();
    announceFocus();
}

void AgendaView::announceFocus()
{
    if (!QAccessible::isActive() || !hasFocus())
        return;
    // The agenda's interface answers the focused row as its focus child.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(this);
    if (QAccessibleInterface *child = list ? list->focusChild() : nullptr)
        AccessibleRoles::tellFocus(*this, *child, m_takingFocus);
}

// Scrolls by the least amount that brings a row into sight and leaves the position alone if the
// row already shows with its margin. The jump is immediate and ends any running animation.
void AgendaView::scrollToRow(const Plan::Hit &row)
{
    // A little of what lies around the row stays in sight, as far as the viewport allows.
    constexpr qreal kMargin = 8;
    const QRectF rect = m_plan.rowRect(row.section, row.row);
    const qreal height = viewport()->height();
    const qreal top = scrollPosition();
    qreal target = top;
    if (rect.top() - kMargin < top)
        target = rect.top() - kMargin;
    else if (rect.bottom() + kMargin > top + height)
        target = std::min(rect.top() - kMargin, rect.bottom() + kMargin - height);
    if (target == top)
        return;
    m_scroll->stop();
    // m_placing is not set here, so this counts as scrolling by the user, and followScroll() moves
    // the anchor to the day now on top.
    verticalScrollBar()->setValue(int(std::lround(target)));
}

void AgendaView::listScrolled()
{
    // The whole viewport is repainted instead of shifting its pixels; the cached bands keep that
    // cheap.
    viewport()->update();
    followScroll();
}

// A new font or style changes sizes and needs a new plan. A new palette changes just colours, so
// the layout stands, but the cached bands have the old colours painted in and a new generation
// retires them.
void AgendaView::changeEvent(QEvent *event)
{
    ModeView::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        m_metrics = Metrics::from(Appearance::of(*this).type);
        m_showEarlier->setFont(m_metrics.button);
        replan();
        break;
    case QEvent::PaletteChange:
        ++m_generation;
        styleButton();
        viewport()->update();
        break;
    default:
        break;
    }
}

void AgendaView::pressList(QMouseEvent *event)
{
    // The event is in viewport coordinates and the plan in list coordinates, hence the scroll
    // position added.
    m_pressed = m_plan.rowAt(event->position() + QPointF(0, scrollPosition()));
    event->setAccepted(bool(m_pressed));
}

// A click counts when the left button goes down and up on the same row. The pressed row is cleared
// on every release, so an abandoned press cannot pair with a later release.
void AgendaView::releaseList(QMouseEvent *event)
{
    const std::optional<Plan::Hit> hit =
        m_plan.rowAt(event->position() + QPointF(0, scrollPosition()));
    const std::optional<Plan::Hit> pressed = std::exchange(m_pressed, std::nullopt);
    if (event->button() != Qt::LeftButton || !hit || !pressed || hit->section != pressed->section
        || hit->row != pressed->row || hit->section >= m_listed.size()) {
        return;
    }
    // The keys go on from the clicked row.
    m_focusRow = RowKey{m_listed[hit->section].day, m_listed[hit->section].events[hit->row].id};
    viewport()->update();
    selectRow(*hit);
}

void AgendaView::selectRow(const Plan::Hit &row)
{
    if (row.section >= m_listed.size() || row.row >= m_listed[row.section].events.size())
        return;
    // A copy, because a receiver of the signal may cause a reload(), which replaces m_listed while
    // the event is still in use.
    const CalEvent event = m_listed[row.section].events[row.row];
    Q_EMIT eventSelected(event);
}

// Lists the rows that show at least in part, from top to bottom, as keys that stay valid after a
// new plan. Rows that merely touch an edge of the viewport are left out.
QList<AgendaView::RowKey> AgendaView::visibleRows() const
{
    QList<RowKey> rows;
    const qreal top = scrollPosition();
    const qreal bottom = top + viewport()->height();
    const auto [first, last] = m_plan.sectionsIn(top, bottom);
    for (qsizetype section = first; section < last && section < m_listed.size(); ++section) {
        const ListedDay &day = m_listed[section];
        for (qsizetype row = 0; row < day.events.size(); ++row) {
            const QRectF rect = m_plan.rowRect(section, row);
            if (rect.bottom() > top && rect.top() < bottom)
                rows.append({day.day, day.events[row].id});
        }
    }
    return rows;
}

// Turns a key back into a position, or nothing if the row is gone. The day belongs to the key
// because an event over several days has a row with the same id on each of them.
std::optional<Plan::Hit> AgendaView::rowOf(const RowKey &key) const
{
    const qsizetype section = sectionOf(key.first);
    // sectionOf() answers with the next day when the one asked for is not listed, so the day
    // itself must be compared. The plan's size is checked as well, since the list may be ahead of
    // it.
    if (section >= m_listed.size() || m_listed[section].day != key.first
        || section >= m_plan.sections.size()) {
        return std::nullopt;
    }
    const QList<CalEvent> &events = m_listed[section].events;
    for (qsizetype row = 0; row < events.size(); ++row) {
        if (events[row].id == key.second)
            return Plan::Hit{section, row};
    }
    return std::nullopt;
}

// The row in words, joined by commas. `row` must be a valid position, as rowOf() returns it.
QString AgendaView::rowDescription(const Plan::Hit &row) const
{
    const ListedDay &day = m_listed[row.section];
    const CalEvent &event = day.events[row.row];
    // The day first, as the badge beside the rows shows it.
    QStringList parts{DateTexts::format(day.day, u"EEEEMMMMd"), event.title,
                      timeText(event, day.day)};
    if (event.location)
        parts.append(*event.location);
    if (event.isCanceled)
        parts.append(tr("Canceled"));
    return parts.join(QStringLiteral(", "));
}

// The smallest rectangle of whole pixels around the row, so fractions in the plan do not cut off
// an edge.
QRect AgendaView::rowRectInViewport(const Plan::Hit &row) const
{
    return m_plan.rowRect(row.section, row.row).translated(0, -scrollPosition()).toAlignedRect();
}

// Puts the viewport together from cached bands of kTileHeight each, then draws what changes too
// often to be cached, the spinner and the focus ring, directly on top.
void AgendaView::paintList(QPaintEvent *event)
{
    QPainter painter(viewport());
    const Appearance look = Appearance::of(*this);
    // The time is taken once for each paint, so that all rows are faded by the same moment and the
    // bands agree on the minute in their keys.
    m_paintNow = m_clock();
    painter.fillRect(event->rect(), look.colors.background);
    if (m_listedWhileLoading)
        return; // the loading indicator draws over the empty list
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int offset = scrollPosition();
    painter.translate(0, -offset);
    // From here on the painter and the clip are in list coordinates, the same as the plan.
    const QRectF clip = QRectF(event->rect()).translated(0, offset);

    const qsizetype firstTile = qsizetype(std::floor(clip.top() / kTileHeight));
    // Bands stop at the foot, so the days need not be painted again for each step of the spinner.
    const qsizetype lastTile =
        qsizetype(std::floor(std::min(clip.bottom(), m_plan.footTop) / kTileHeight));
    for (qsizetype index = std::max<qsizetype>(0, firstTile); index <= lastTile; ++index) {
        if (const QPixmap *picture = tile(look, index)) {
            painter.drawPixmap(QPointF(0, qreal(index) * kTileHeight), *picture);
        } else {
            // With no picture to be had, the part of the band that needs repainting is drawn
            // straight to the viewport.
            const QRectF band(0, qreal(index) * kTileHeight, m_plan.width, kTileHeight);
            paintSections(painter, look, band.intersected(clip));
        }
    }
    if (clip.bottom() > m_plan.footTop)
        paintFoot(painter, look);
    paintFocus(painter, look);
}

// The focused row's ring, over the painted bands (which are shared by every focus state).
void AgendaView::paintFocus(QPainter &painter, const Appearance &look) const
{
    const std::optional<RowKey> key = hasFocus() ? focusedRow() : std::nullopt;
    const std::optional<Plan::Hit> row = key ? rowOf(*key) : std::nullopt;
    if (!row)
        return;
    constexpr qreal kRingWidth = 2;
    const QRectF rect = m_plan.rowRect(row->section, row->row);
    painter.save();
    painter.setPen(QPen(look.colors.accent, kRingWidth));
    painter.setBrush(Qt::NoBrush);
    // Half the pen's width inwards, the stroke lies wholly within the row; the corner radius
    // shrinks by the same amount, so the ring stays parallel to the row's edge.
    const qreal inset = kRingWidth / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), kRowCornerRadius - inset,
                            kRowCornerRadius - inset);
    painter.restore();
}

// Returns the picture of one band, painting it on first use. The cache owns it and may drop it at
// the next insertion, so the caller must draw it before asking for another.
const QPixmap *AgendaView::tile(const Appearance &look, qsizetype index) const
{
    const qreal ratio = devicePixelRatioF();
    // Whatever changes a band's look is in its key: the generation for layout and colours, the
    // minute because ended events fade as time passes, and the ratio for a move to another screen.
    // Pictures under outdated keys are no longer found.
    const QString key = QString::number(index) + u'|' + QString::number(m_generation) + u'|'
                        + QString::number(m_paintNow.toSecsSinceEpoch() / 60) + u'|'
                        + QString::number(ratio);
    if (const QPixmap *cached = m_tiles.object(key))
        return cached;
    // In device pixels, so text stays sharp at higher ratios; the ratio set on the picture lets
    // the painting below go on in logical units.
    const QSize size(int(std::ceil(m_plan.width * ratio)), int(std::ceil(kTileHeight * ratio)));
    if (size.isEmpty())
        return nullptr;
    auto picture = std::make_unique<QPixmap>(size);
    picture->setDevicePixelRatio(ratio);
    picture->fill(look.colors.background);
    {
        // The painter is confined to this block, because it must be finished with the picture
        // before the cache takes over.
        QPainter painter(picture.get());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QRectF band(0, qreal(index) * kTileHeight, m_plan.width, kTileHeight);
        painter.translate(0, -band.top());
        painter.setClipRect(band);
        paintSections(painter, look, band);
    }
    // The cost is counted as four bytes a pixel: 840 by 512 pixels make 1,720,320 bytes.
    const qsizetype bytes = qsizetype(size.width()) * size.height() * 4;
    m_tiles.insert(key, picture.release(), bytes);
    // Looked up again instead of keeping the pointer, since the cache deletes at once a picture
    // that costs more than its limit. The result is then null and paintList() draws the band
    // directly.
    return m_tiles.object(key);
}

void AgendaView::paintSections(QPainter &painter, const Appearance &look, const QRectF &clip) const
{
    const auto [first, last] = m_plan.sectionsIn(clip.top(), clip.bottom());
    for (qsizetype section = first; section < last && section < m_listed.size(); ++section)
        paintSection(painter, look, section, clip);
}

// Paints a day with its header, badge, rows and divider. A section that crosses the edge of a band
// is painted once for each band, and the painter's clip cuts off what belongs to the other.
void AgendaView::paintSection(QPainter &painter, const Appearance &look, qsizetype section,
                              const QRectF &clip) const
{
    const ListedDay &day = m_listed[section];
    if (day.showMonth) {
        const QRectF header = m_plan.headerRect(section);
        painter.setFont(m_metrics.header);
        painter.setPen(look.colors.label);
        const QString text =
            QFontMetricsF(m_metrics.header)
                .elidedText(DateTexts::monthAndYear(day.day), Qt::ElideRight, header.width());
        painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    paintBadge(painter, look, section);

    const QRectF rows = m_plan.rowsRect(section);
    if (day.events.isEmpty()) {
        painter.setFont(m_metrics.noEvents);
        painter.setPen(look.colors.secondaryLabel);
        painter.drawText(QRectF(rows.left(), rows.top(), rows.width(), m_metrics.noEventsHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, tr("No events"));
    } else {
        const SectionPlan &plan = m_plan.sections[section];
        // Both counts are checked, as the plan and the list are separate arrays.
        for (qsizetype row = 0; row < day.events.size() && row < plan.rowTops.size(); ++row) {
            const QRectF rect = m_plan.rowRect(section, row);
            if (rect.bottom() < clip.top() || rect.top() > clip.bottom())
                continue;
            paintRow(painter, look, day.events[row], day.day, rect, plan.titleLines[row]);
        }
    }

    const qreal y = m_plan.dividerY(section);
    painter.fillRect(QRectF(kDividerInset, y, m_plan.width - kDividerInset, kDividerHeight),
                     look.colors.separator);
}

void AgendaView::paintBadge(QPainter &painter, const Appearance &look, qsizetype section) const
{
    const QDateTime &day = m_listed[section].day;
    const bool isToday = day == m_today;
    const QRectF badge = m_plan.badgeRect(section);

    painter.setFont(m_metrics.weekday);
    painter.setPen(isToday ? look.colors.red : look.colors.secondaryLabel);
    painter.drawText(QRectF(badge.left(), badge.top(), badge.width(), m_metrics.weekdayHeight),
                     Qt::AlignCenter, DateTexts::weekdayAbbreviation(day));

    // The day number sits in a square centred below the weekday; for today the same square bounds
    // the red disc.
    const QRectF number(badge.center().x() - kDayNumberSide / 2,
                        badge.top() + m_metrics.weekdayHeight, kDayNumberSide, kDayNumberSide);
    if (isToday) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.colors.red);
        painter.drawEllipse(number);
    }
    painter.setFont(isToday ? m_metrics.todayNumber : m_metrics.dayNumber);
    painter.setPen(isToday ? QColor(Qt::white) : look.colors.label);
    painter.drawText(number, Qt::AlignCenter, DateTexts::format(day, u"d"));

    const std::optional<DayForecast> weather = m_weather ? m_weather->day(day) : std::nullopt;
    if (!weather)
        return;
    painter.setFont(m_metrics.weather);
    // layout() and paint() must be given the same flags, or the size used for centring would not
    // be that of the badge drawn.
    const WeatherBadge::Layout parts =
        WeatherBadge::layout(*weather, false, true, m_metrics.weather);
    const QPointF origin(badge.center().x() - parts.size.width() / 2,
                         number.bottom() + kWeatherTop);
    WeatherBadge::paint(painter, origin, *weather, false, true, look.colors);
}

// Draws an event's row into the rectangle the plan gave it. `titleLines` is the number of title
// lines the plan made room for, and the wrapping must keep to it.
void AgendaView::paintRow(QPainter &painter, const Appearance &look, const CalEvent &event,
                          const QDateTime &day, const QRectF &rect, int titleLines) const
{
    painter.save();
    // Fades everything in the row alike, from tint and stripe to text, until the tentative border
    // resets it.
    painter.setOpacity(opacity(event, m_paintNow));
    QPainterPath shape;
    shape.addRoundedRect(rect, kRowCornerRadius, kRowCornerRadius);
    painter.fillPath(shape, tint(event));
    // Clipped to the rounded shape so that the stripe at the left edge follows its corners.
    painter.setClipPath(shape, Qt::IntersectClip);

    const QRectF content = rect.adjusted(0, kRowVertical, -kRowTrailing, -kRowVertical);
    paintBarberStripe(painter,
                      QRectF(content.left(), content.top(), kStripeWidth, content.height()),
                      calendarColors(event));

    const qreal left = content.left() + kStripeWidth + kStripeSpacing;
    const qreal width = std::max<qreal>(0, content.right() - left);
    const QFont &titleFont = event.isCanceled ? m_metrics.cancelledTitle : m_metrics.title;
    painter.setFont(titleFont);
    painter.setPen(look.colors.label);
    const QFontMetricsF titleMetrics(titleFont);
    const QStringList lines = wrappedLines(event.title, titleFont, width, titleLines);
    qreal baseline = content.top() + titleMetrics.ascent();
    for (const QString &line : lines) {
        painter.drawText(QPointF(left, baseline), line);
        baseline += m_metrics.titleLineSpacing;
    }

    // Counted from the planned lines and not from those drawn: for three lines it is the title's
    // height plus two line spacings. The caption thus stays where the plan left room, even if the
    // wrapping gives fewer lines.
    const qreal captionTop = content.top() + m_metrics.titleHeight
                             + (titleLines - 1) * m_metrics.titleLineSpacing + kTitleSpacing;
    const QFontMetricsF caption(m_metrics.caption);
    const qreal captionBaseline = captionTop + caption.ascent();
    painter.setFont(m_metrics.caption);
    // The secondary colour, no fainter than reads on the row's tint.
    painter.setPen(TextContrast::readable(look.colors.secondaryLabel,
                                          TextContrast::over(tint(event), look.colors.background)));
    const QString time = caption.elidedText(timeText(event, day), Qt::ElideRight, width);
    painter.drawText(QPointF(left, captionBaseline), time);
    if (event.location) {
        // The location gets the room the time text leaves. When the time alone fills the row, that
        // room is not positive and the location is left out.
        const qreal locationLeft = left + caption.horizontalAdvance(time) + kCaptionSpacing;
        const qreal room = content.right() - locationLeft;
        if (room > 0) {
            painter.drawText(
                QPointF(locationLeft, captionBaseline),
                caption.elidedText(DrawnText::oneLine(*event.location), Qt::ElideRight, room));
        }
    }
    // Turns off all clipping, the caller's included, so that the border's edge is not cut;
    // restore() below brings the caller's clip back.
    painter.setClipping(false);

    if (event.isTentative) {
        // The border lies over the faded row, not in it.
        painter.setOpacity(1.0);
        QPen pen(tentativeBorder(event), 1);
        // Dash lengths are in pen widths, so this pen of width 1 draws 3 units and leaves 2 open.
        pen.setDashPattern({3, 2});
        pen.setDashOffset(0);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const qreal inset = pen.widthF() / 2;
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset),
                                kRowCornerRadius - inset, kRowCornerRadius - inset);
    }
    painter.restore();
}

void AgendaView::paintFoot(QPainter &painter, const Appearance &look) const
{
    const QPointF centre(m_plan.width / 2, m_plan.footTop + kFootPadding + kSpinnerSide / 2);
    painter.save();
    painter.translate(centre);
    QPen pen(look.colors.secondaryLabel, 2);
    pen.setCapStyle(Qt::RoundCap);
    for (int spoke = 0; spoke < kSpinnerSpokes; ++spoke) {
        // The spoke at the phase is darkest; the ones behind it fade.
        const int age = (m_spinnerPhase - spoke + kSpinnerSpokes) % kSpinnerSpokes;
        QColor color = look.colors.secondaryLabel;
        // The newest spoke keeps the full alpha; the oldest, at age 7, keeps 1 - 0.8 * 7 / 8 = 0.3
        // of it, so none vanishes.
        color.setAlphaF(color.alphaF() * float(1.0 - 0.8 * age / kSpinnerSpokes));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * spoke / kSpinnerSpokes);
        // Drawn as if pointing up; the rotation of 45 degrees a spoke, undone by restore(), puts
        // it in its place on the circle.
        painter.drawLine(QPointF(0, -kSpinnerSide / 2), QPointF(0, -kSpinnerSide / 4));
        painter.restore();
    }
    painter.restore();
}
