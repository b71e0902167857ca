// What the canvas does with the pointer and the keyboard: a click selects the event or
// all-day chip under it, expands the all-day rows (the corner, a "+N" chip) or reports the
// day of a header; a press held without moving drags out a new event in its column, shown by
// the ghost; the arrow keys move a focused tile or all-day chip through the days shown and page the
// strip past them, Return opens it (or expands the rows from "+N"), and the page keys scroll the
// hours. A click on a tile or chip moves the focus there.
//
// Tiles, chips and day numbers are buttons for screen readers only: pointer input passes
// through them to the canvas, which hit-tests the same geometry that draws them, so one path
// selects whether the click lands on a tile or beside it, and a click on a strip still gliding
// only stops it.

#include "TimeGridCanvas.h"

#include "Text/DateTexts.h"
#include "TimeGridChipView.h"
#include "TimeGridColumnView.h"
#include "TimeGridEventView.h"
#include "TimeGridGeometry.h"
#include "TimeGridGhost.h"
#include "TimeGridGutterView.h"
#include "UI/AccessibleRoles.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStyleHints>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kMinutesPerDay = 1440;

} // namespace

void TimeGridCanvas::setUpInput()
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleDescription(
        tr("The arrow keys move between events, to the previous and next days past the first "
           "and last; Return opens the event, or shows the all-day events a \"+N\" stands for. "
           "Page Up, Page Down, Home and End scroll the hours."));
    m_ghost = new TimeGridGhost(m_body);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPressMs);
    connect(&m_longPress, &QTimer::timeout, this, &TimeGridCanvas::finishLongPress);
}

void TimeGridCanvas::connectHeader(TimeGridHeaderView *header)
{
    connect(header, &TimeGridHeaderView::activated, this,
            [this, header](const TimeGridHeaderView::Hit &hit) { activateHeader(*header, hit); });
}

// Pointer --------------------------------------------------------------------------------------

void TimeGridCanvas::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    cancelPress();
    if (!isLaidOut())
        return;
    // The first press on a moving strip (gliding, or on its way to a date handed in) only
    // brings it to rest where it was going.
    if (m_phase == ScrollPhase::Decelerating || m_phase == ScrollPhase::Programmatic) {
        finishScrolling();
        return;
    }
    m_pressPoint = event->position();
    m_longPress.start();
}

void TimeGridCanvas::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (m_pendingNew) {
        dragNewEvent(event->position());
        return;
    }
    if (m_pressPoint
        && (event->position() - *m_pressPoint).manhattanLength()
               > QGuiApplication::styleHints()->startDragDistance()) {
        cancelPress(); // a press that wanders is neither a click nor a hold
    }
}

void TimeGridCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton) {
        m_longPress.stop();
        if (m_pendingNew)
            endNewEvent(true);
        else if (const std::optional<QPointF> point = std::exchange(m_pressPoint, std::nullopt))
            handleTap(*point);
    }
    // The ring of a focus taken by the press shows now, on the item clicked if it was one.
    showFocus(false);
}

void TimeGridCanvas::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    const QScopedValueRollback takingFocus(m_takingFocus, true);
    // A press shows the ring when it is released, so that it does not first show on another
    // item than the one clicked.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::MouseFocusReason && QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    // A click or a window coming back does not move the hours to the focused item; Tab does.
    showFocus(reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason);
}

void TimeGridCanvas::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    showFocus(false);
    // The pointer went elsewhere (another window, a popup): no release will come.
    cancelPress();
    if (m_pendingNew)
        endNewEvent(false);
}

void TimeGridCanvas::cancelPress()
{
    m_longPress.stop();
    m_pressPoint.reset();
}

bool TimeGridCanvas::isLongPressPending() const
{
    return m_pressPoint.has_value() && m_longPress.isActive();
}

void TimeGridCanvas::finishLongPress()
{
    if (!m_pressPoint)
        return;
    m_longPress.stop();
    // A hold never becomes a click, whether or not it starts a new event.
    const QPointF point = *std::exchange(m_pressPoint, std::nullopt);
    beginNewEvent(point);
}

// Clicks ----------------------------------------------------------------------------------------

void TimeGridCanvas::handleTap(const QPointF &point)
{
    const double w = m_metrics.columnWidth;
    const int index = int(std::floor((point.x() + m_offsetX) / w));
    if (point.y() < m_body->y()) {
        if (point.x() < m_gutterWidth) {
            tapCorner();
            return;
        }
        if (const TimeGridHeaderView *header = m_strip.header(index)) {
            if (const std::optional<TimeGridHeaderView::Hit> hit =
                    header->hit(point - header->pos())) {
                if (hit->kind != TimeGridHeaderView::Hit::Kind::Day)
                    focusClicked(index, hit->event ? std::optional(hit->event->id) : std::nullopt);
                activateHeader(*header, *hit);
            }
        }
        return;
    }
    if (point.x() < m_gutterWidth)
        return; // the hour labels
    const TimeGridColumnView *column = m_strip.column(index);
    if (!column)
        return;
    const std::optional<CalEvent> event = column->event(point - m_body->pos() - column->pos());
    if (!event)
        return;
    focusClicked(index, event->id);
    Q_EMIT activated(*event);
}

// The corner expands rows that hide chips, and collapses expanded rows that no longer do.
void TimeGridCanvas::tapCorner()
{
    if (!m_hasHiddenAllDay && !m_allDayExpanded)
        return;
    toggleAllDayRows();
}

void TimeGridCanvas::toggleAllDayRows()
{
    focusPastMore();
    m_allDayExpanded = !m_allDayExpanded;
    updateAllDayRows(true, true);
    layoutCorner();
    // A chip the rows now hide hands the focus to the nearest one shown.
    showFocus(false);
}

// The focus on "+N" goes on to the first event it stands for, which expanded rows show.
void TimeGridCanvas::focusPastMore()
{
    const QAbstractButton *item = focusedItem();
    if (!m_focusKey || !item || m_focusKey->eventId)
        return;
    const auto *header = qobject_cast<const TimeGridHeaderView *>(item->parentWidget());
    if (!header)
        return;
    const QList<TimeGridChipView *> &chips = header->chips();
    const qsizetype row = std::ranges::find(chips, item) - chips.begin();
    if (row >= header->allDay.size())
        return;
    m_focusKey->eventId = header->allDay[row].id;
    // The chip may show that event next: the ring goes, and comes back with it, announced.
    dropStaleFocusRing();
}

void TimeGridCanvas::activateHeader(const TimeGridHeaderView &header,
                                    const TimeGridHeaderView::Hit &hit)
{
    switch (hit.kind) {
    case TimeGridHeaderView::Hit::Kind::Event:
        if (hit.event)
            Q_EMIT activated(*hit.event);
        break;
    case TimeGridHeaderView::Hit::Kind::More:
        toggleAllDayRows();
        break;
    case TimeGridHeaderView::Hit::Kind::Day:
        if (header.day.isValid())
            Q_EMIT daySelected(header.day);
        break;
    }
}

// Drag to create --------------------------------------------------------------------------------

static_assert(TimeGridCanvas::kSnapMinutes == TimeGridGeometry::kCreateStepMinutes);

double TimeGridCanvas::snappedMinute(const QPointF &point) const
{
    // Columns sit at the whole-pixel offset, so the point is measured from where they are.
    const double y = point.y() - m_body->y() + std::lround(m_offsetY);
    return TimeGridGeometry::quarterHourAt(y, m_metrics);
}

// Minute `minute` of column `column`'s day; the end of the day is the start of the next one.
// A minute a daylight-saving change skips gives the first moment after the gap.
std::optional<QDateTime> TimeGridCanvas::columnTime(int column, double minute)
{
    const QDateTime day = date(column);
    const int whole = int(std::floor(minute));
    if (whole >= kMinutesPerDay) {
        const std::optional<QDateTime> next = m_cal.addDays(day, 1);
        if (!next)
            return std::nullopt;
        const QDateTime start = m_cal.startOfDay(*next);
        return start.isValid() ? std::optional(start) : std::nullopt;
    }
    const QDateTime time = m_cal.at(m_cal.date(day), QTime(whole / 60, whole % 60));
    return time.isValid() ? std::optional(time) : std::nullopt;
}

void TimeGridCanvas::beginNewEvent(const QPointF &point)
{
    m_pendingNew.reset();
    if (point.y() < m_body->y() || point.x() < m_gutterWidth)
        return; // the header band or the hour labels
    const int index = int(std::floor((point.x() + m_offsetX) / m_metrics.columnWidth));
    if (!m_strip.contains(index))
        return;
    const double start = snappedMinute(point);
    PendingNew pending;
    pending.column = index;
    pending.anchor = start;
    pending.lower = start;
    pending.upper = std::min(start + kFirstBlockMinutes, m_metrics.endHour * 60.0);
    m_pendingNew = pending;
    showGhost(pending);
}

// The first hour stays until the pointer leaves the quarter hour pressed; from then on the
// range runs from that quarter hour to the one under the pointer, both included, either way.
void TimeGridCanvas::dragNewEvent(const QPointF &point)
{
    PendingNew &pending = *m_pendingNew;
    const double minute = snappedMinute(point);
    if (!pending.moved && minute == pending.anchor)
        return;
    const double lower = std::min(pending.anchor, minute);
    const double upper = std::max(pending.anchor, minute) + kSnapMinutes;
    if (lower == pending.lower && upper == pending.upper)
        return;
    pending.lower = lower;
    pending.upper = upper;
    pending.moved = true;
    showGhost(pending);
}

void TimeGridCanvas::endNewEvent(bool create)
{
    const std::optional<PendingNew> pending = std::exchange(m_pendingNew, std::nullopt);
    if (create && pending) {
        const std::optional<QDateTime> start = columnTime(pending->column, pending->lower);
        const std::optional<QDateTime> end = columnTime(pending->column, pending->upper);
        if (start && end)
            Q_EMIT createRequested(*start, *end);
    }
    hideGhost();
}

void TimeGridCanvas::showGhost(const PendingNew &pending)
{
    const std::optional<QDateTime> start = columnTime(pending.column, pending.lower);
    const std::optional<QDateTime> end = columnTime(pending.column, pending.upper);
    TimeGridColumnView *column = m_strip.column(pending.column);
    if (!start || !end || !column)
        return;
    const TimeGridMetrics &m = m_metrics;
    const double top = m.y(pending.lower);
    const double bottom = m.y(pending.upper);
    const QRectF block(1.5, top + 0.5, m.columnWidth - 5, bottom - top - 1);
    const QString text = tr("New Event") + u'\n' + DateTexts::shortTime(*start)
                         + QStringLiteral(" – ") + DateTexts::shortTime(*end);
    m_ghost->showOver(column, block, text);
    m_gutter->raise(); // the hour labels stay above the ghost
}

void TimeGridCanvas::hideGhost()
{
    m_pendingNew.reset();
    m_ghost->fadeOut();
}

// Keyboard --------------------------------------------------------------------------------------

void TimeGridCanvas::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && (m_pendingNew || m_pressPoint)) {
        cancelPress();
        if (m_pendingNew)
            endNewEvent(false);
        event->accept();
        return;
    }
    // Keys with modifiers belong to the window (Ctrl+Left and Ctrl+Right page its anchor).
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !isLaidOut()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The arrows move the focused tile; where no tile lies that way they page and scroll.
    switch (event->key()) {
    case Qt::Key_Left:
        m_focusFromEnd = !moveFocusAcrossDays(-1);
        m_revealAfterPaging = m_focusFromEnd;
        if (m_focusFromEnd)
            pageBy(-1);
        break;
    case Qt::Key_Right:
        m_focusFromEnd = false;
        m_revealAfterPaging = !moveFocusAcrossDays(1);
        if (m_revealAfterPaging)
            pageBy(1);
        break;
    case Qt::Key_Up:
        if (!moveFocusInDay(-1))
            scrollBodyBy(-m_metrics.hourHeight);
        break;
    case Qt::Key_Down:
        if (!moveFocusInDay(1))
            scrollBodyBy(m_metrics.hourHeight);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (const std::optional<CalEvent> focused = focusedEvent())
            Q_EMIT activated(*focused);
        else if (focusedItem())
            toggleAllDayRows(); // "+N", as its click does
        break;
    case Qt::Key_PageUp:
        scrollBodyBy(-m_body->height());
        break;
    case Qt::Key_PageDown:
        scrollBodyBy(m_body->height());
        break;
    case Qt::Key_Home:
        scrollBodyBy(-m_metrics.contentHeight());
        break;
    case Qt::Key_End:
        scrollBodyBy(m_metrics.contentHeight());
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// One page (one day in the day views) as a flick would go, counted from where a glide still
// running will stop, so that quick presses add up. The strip reports its anchor as it moves,
// as it does for the user's own scrolling.
void TimeGridCanvas::pageBy(int direction)
{
    if (m_resetting)
        return;
    const int step = isPaged() ? pageSize() : 1;
    int from = nearestIndex();
    if (m_animation->state() == QAbstractAnimation::Running) {
        from = TimeGridGeometry::nearestIndex(m_animation->endValue().toDouble(), m_gutterWidth,
                                              m_metrics.columnWidth, pageSize());
    }
    const int target = std::clamp(from + direction * step, 0, std::max(0, m_dayTotal - m_dayCount));
    if (target == from)
        return;
    m_wheelIdle.stop();
    m_programmaticTarget.reset();
    fitPage(target, true);
    scrollAnimated(offsetOf(target), ScrollPhase::Decelerating);
}

void TimeGridCanvas::scrollBodyBy(double dy)
{
    ensureSnapped();
    setVerticalOffset(m_offsetY + dy);
}

// Keyboard focus ---------------------------------------------------------------------------------

namespace {

// A focusable item is an all-day chip of an event, the "+N" chip or a timed tile.
const std::optional<CalEvent> &eventOf(const QAbstractButton *item)
{
    static const std::optional<CalEvent> none;
    if (const auto *tile = qobject_cast<const TimeGridEventView *>(item))
        return tile->event();
    if (const auto *chip = qobject_cast<const TimeGridChipView *>(item))
        return chip->event();
    return none;
}

bool isFocusable(const TimeGridChipView *chip)
{
    return !chip->isHidden() && (chip->event() || chip->overflow() > 0);
}

// The day of the column or header holding the item.
QDateTime dayOf(const QAbstractButton *item)
{
    if (const auto *column = qobject_cast<const TimeGridColumnView *>(item->parentWidget()))
        return column->day();
    if (const auto *header = qobject_cast<const TimeGridHeaderView *>(item->parentWidget()))
        return header->day;
    return {};
}

void setFocusRing(QAbstractButton *item, bool shown)
{
    if (auto *tile = qobject_cast<TimeGridEventView *>(item))
        tile->setFocusRing(shown);
    else if (auto *chip = qobject_cast<TimeGridChipView *>(item))
        chip->setFocusRing(shown);
}

// Where an item lies in its day's time order: the chips above every tile, in their rows.
double timeOrder(const QAbstractButton *item)
{
    constexpr double kChipsAbove = -1e6;
    return qobject_cast<const TimeGridChipView *>(item) ? kChipsAbove + item->y() : item->y();
}

std::optional<QString> eventIdOf(const QAbstractButton *item)
{
    const std::optional<CalEvent> &event = eventOf(item);
    return event ? std::optional(event->id) : std::nullopt;
}

// Whether `item` shows the keyed event (or "+N") on the keyed day.
template <typename Key> bool shows(const QAbstractButton *item, const Key &key)
{
    return dayOf(item) == key.day && eventIdOf(item) == key.eventId;
}

} // namespace

std::optional<CalEvent> TimeGridCanvas::focusedEvent() const
{
    return eventOf(focusedItem());
}

QList<QAbstractButton *> TimeGridCanvas::focusableItems(int index) const
{
    QList<QAbstractButton *> items;
    if (const TimeGridHeaderView *header = m_strip.header(index)) {
        for (TimeGridChipView *chip : header->chips()) {
            if (isFocusable(chip))
                items.append(chip);
        }
    }
    if (const TimeGridColumnView *column = m_strip.column(index)) {
        for (TimeGridEventView *tile : column->tiles()) {
            if (!tile->isHidden() && tile->event())
                items.append(tile);
        }
    }
    // Time order: by the top of the item, then left to right among those starting together.
    std::ranges::sort(items, [](const QAbstractButton *a, const QAbstractButton *b) {
        return std::pair(timeOrder(a), a->x()) < std::pair(timeOrder(b), b->x());
    });
    return items;
}

int TimeGridCanvas::dayOfItem(const QAbstractButton *item) const
{
    for (auto it = m_strip.days().cbegin(); it != m_strip.days().cend(); ++it) {
        if (item && (it->column == item->parentWidget() || it->header == item->parentWidget()))
            return it.key();
    }
    return kNoColumn;
}

QAbstractButton *TimeGridCanvas::focusedItem() const
{
    if (!isLaidOut())
        return nullptr;
    const auto [first, last] = visibleRange();
    if (m_focusKey) {
        // The keyed event where its day is shown; when it is gone, the item nearest to where
        // it stood in that day.
        for (int index = first; index <= last; ++index) {
            const TimeGridColumnView *column = m_strip.column(index);
            if (!column || column->day() != m_focusKey->day)
                continue;
            const QList<QAbstractButton *> items = focusableItems(index);
            if (items.isEmpty())
                break;
            const auto same = std::ranges::find_if(
                items, [this](const QAbstractButton *item) { return shows(item, *m_focusKey); });
            if (same != items.end())
                return *same;
            return *std::ranges::min_element(items, {}, [this](const QAbstractButton *item) {
                return std::abs(timeOrder(item) - m_focusKey->order);
            });
        }
    }
    // The days shown changed under the focus: it takes the first item of their first day with
    // events, or of their last after paging back.
    const int step = m_focusFromEnd ? -1 : 1;
    for (int index = m_focusFromEnd ? last : first; index >= first && index <= last;
         index += step) {
        if (const QList<QAbstractButton *> items = focusableItems(index); !items.isEmpty())
            return items.first();
    }
    return nullptr;
}

bool TimeGridCanvas::moveFocusInDay(int step)
{
    QAbstractButton *from = focusedItem();
    if (!from)
        return false;
    const QList<QAbstractButton *> items = focusableItems(dayOfItem(from));
    const qsizetype to = items.indexOf(from) + step;
    if (to < 0 || to >= items.size())
        return false;
    m_focusKey = FocusKey{dayOf(items[to]), eventIdOf(items[to]), timeOrder(items[to])};
    showFocus(true);
    return true;
}

bool TimeGridCanvas::moveFocusAcrossDays(int step)
{
    QAbstractButton *from = focusedItem();
    if (!from)
        return false;
    const auto [first, last] = visibleRange();
    for (int index = dayOfItem(from) + step; index >= first && index <= last; index += step) {
        const QList<QAbstractButton *> items = focusableItems(index);
        if (items.isEmpty())
            continue;
        // The item starting nearest to the focused one.
        const QAbstractButton *to =
            *std::ranges::min_element(items, {}, [from](const QAbstractButton *item) {
                return std::abs(timeOrder(item) - timeOrder(from));
            });
        m_focusKey = FocusKey{dayOf(to), eventIdOf(to), timeOrder(to)};
        showFocus(true);
        return true;
    }
    return false;
}

void TimeGridCanvas::focusClicked(int index, const std::optional<QString> &eventId)
{
    for (const QAbstractButton *item : focusableItems(index)) {
        if (eventIdOf(item) == eventId) {
            m_focusKey = FocusKey{dayOf(item), eventId, timeOrder(item)};
            showFocus(false); // a click leaves the hours where they are
            return;
        }
    }
}

void TimeGridCanvas::showFocus(bool reveal)
{
    dropStaleFocusRing();
    QAbstractButton *const current = hasFocus() ? focusedItem() : nullptr;
    const bool moved = current != m_ringItem;
    if (moved && m_ringItem)
        setFocusRing(m_ringItem, false);
    m_ringItem = current;
    if (!current)
        return;
    m_focusKey = FocusKey{dayOf(current), eventIdOf(current), timeOrder(current)};
    m_focusFromEnd = false;
    setFocusRing(current, true);
    if (reveal && qobject_cast<TimeGridEventView *>(current)) {
        // Keep the whole tile in the body's view, its top when it is taller than the body.
        const double top = current->y();
        const double bottom = top + current->height();
        if (bottom > m_offsetY + m_body->height())
            setVerticalOffset(bottom - m_body->height());
        if (top < m_offsetY)
            setVerticalOffset(top);
    }
    if (!moved || !QAccessible::isActive())
        return;
    if (QAccessibleInterface *item = QAccessible::queryAccessibleInterface(current))
        AccessibleRoles::tellFocus(*this, *item, m_takingFocus);
}

void TimeGridCanvas::dropStaleFocusRing()
{
    if (!m_ringItem || (m_focusKey && shows(m_ringItem, *m_focusKey)))
        return;
    setFocusRing(m_ringItem, false);
    m_ringItem = nullptr;
}
