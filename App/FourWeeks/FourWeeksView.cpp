/*
 * Pages through four-week grids with three recycled page widgets and keeps an anchor date and a
 * focused day in step with them. Swipes, wheel travel, keys and setAnchor() mostly meet in
 * slideTo(), which sets m_target and either animates m_offset or goes straight to finishSlide().
 * There the target becomes the current page, ensurePages() hands out the widgets again, and the
 * anchor follows if the user caused the move. m_held says which page index each widget shows, and
 * layoutPages() places the widgets from it and m_offset. The focus functions look at the target
 * page while a slide runs.
 */
#include "FourWeeksView.h"

#include "FourWeeksPage.h"
#include "MonthDayCell.h"
#include "WeekdayHeader.h"

#include "Appearance/Appearance.h"
#include "CalendarStore.h"
#include "UI/AccessibleRoles.h"
#include "UI/LoadingIndicator.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace FourWeeks;

namespace {

// A wheel notch, in eighths of a degree.
constexpr int kWheelNotch = 120;

// The thin line under the weekday initials.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(int(kDivider));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Appearance::of(*this).colors.separator);
    }
};

} // namespace

// The initialisers depend on the order of the members: the clock parameter has been moved from, so
// the fallback anchor calls m_clock, and the pager is built around the finished m_anchor.
FourWeeksView::FourWeeksView(CalendarStore &store, const QDateTime &anchor, ViewClock clock,
                             QWidget *parent)
    : ModeView(parent)
    , m_store(store)
    , m_clock(std::move(clock))
    , m_calendarSource([] { return DayCalendar::current(); })
    , m_anchor(anchor.isValid() ? anchor : m_clock())
    , m_pager(Pager::around(m_anchor, DayCalendar::current()))
{
    setObjectName(QStringLiteral("fourWeeks"));
    setAccessibleName(tr("Four Weeks"));
    setFocusPolicy(Qt::StrongFocus);
    m_focusDay = calendar().startOfDay(m_anchor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new WeekdayHeader(m_calendarSource, this);
    layout->addWidget(m_header);
    layout->addWidget(new Divider(this));
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("fourWeeksPager"));
    // The cells ignore mouse presses, which therefore climb to this widget, where the filter tells
    // clicks from swipes.
    m_area->installEventFilter(this);
    layout->addWidget(m_area, 1);

    for (FourWeeksPage *&page : m_pages) {
        page = new FourWeeksPage(m_store, m_clock, m_calendarSource, m_area);
        connect(page, &FourWeeksPage::daySelected, this, &FourWeeksView::daySelected);
        // layoutPages() shows a page once it holds weeks and lies in view.
        page->hide();
    }

    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_offset = value.toReal();
        layoutPages();
    });
    connect(m_slide, &QVariantAnimation::finished, this, &FourWeeksView::finishSlide);

    m_current = m_pager.indexOf(*m_pager.scrolled);
    if (m_current < 0)
        m_current = 0;
    ensurePages();

    // The pages read their days again at the revision that ends the load.
    m_loading = new LoadingIndicator(LoadingIndicator::Backdrop::Veil, this);
    m_loading->setActive(m_store.isLoading());
    connect(&m_store, &CalendarStore::loadingChanged, this,
            [this] { m_loading->setActive(m_store.isLoading()); });
}

FourWeeksView::~FourWeeksView() = default;

QSize FourWeeksView::sizeHint() const
{
    return {760, 640};
}

QList<FourWeeksPage *> FourWeeksView::pageWidgets() const
{
    return {m_pages.begin(), m_pages.end()};
}

FourWeeksPage *FourWeeksView::visiblePage() const
{
    return widgetFor(m_current);
}

bool FourWeeksView::isAnimating() const
{
    return m_slide->state() == QAbstractAnimation::Running;
}

FourWeeksPage *FourWeeksView::widgetFor(qsizetype page) const
{
    for (int slot = 0; slot < kSlots; ++slot) {
        // Free widgets are marked -1, so without the check on page a lookup of -1 would return one
        // of them.
        if (m_held[slot] == page && page >= 0)
            return m_pages[slot];
    }
    return nullptr;
}

void FourWeeksView::setAnchor(const QDateTime &anchor)
{
    // An invalid date names no week: the grid stays where it is.
    if (!anchor.isValid() || anchor == m_anchor)
        return;
    m_anchor = anchor;
    m_focusDay = calendar().startOfDay(anchor);
    if (isAnimating() || m_dragging) {
        // The root view overrides a slide or a swipe under way.
        m_slide->stop();
        m_dragging = false;
        m_press.reset();
        // A slide stopped before its end emits no finished(), so its target is dropped by hand.
        // Left set, it would keep focusPage() on a page no longer headed for.
        m_target = -1;
        m_offset = 0;
    }
    switch (m_pager.follow(anchor, calendar())) {
    case Pager::Move::None:
        // A slide cut short may have lent a neighbour's widget to a page further away.
        ensurePages();
        break;
    case Pager::Move::Slide:
        // Not by the user, so finishSlide() leaves the anchor alone and reports nothing.
        slideTo(m_pager.indexOf(*m_pager.scrolled), false, isVisible());
        break;
    case Pager::Move::Recentre:
        // The indices in m_held belong to the old page list; the same number may now name other
        // weeks. Clearing them makes ensurePages() call setStart() on each widget it hands out.
        m_held.fill(-1);
        m_current = std::max<qsizetype>(0, m_pager.indexOf(*m_pager.scrolled));
        m_offset = 0;
        ensurePages();
        break;
    }
    showFocus();
}

void FourWeeksView::showNext()
{
    // A request during a slide is dropped, not queued; so is one beyond the last page.
    if (!isAnimating() && m_current + 1 < m_pager.pages.size())
        slideTo(m_current + 1, true, isVisible());
}

void FourWeeksView::showPrevious()
{
    if (!isAnimating() && m_current > 0)
        slideTo(m_current - 1, true, isVisible());
}

void FourWeeksView::ensurePages()
{
    if (m_pager.pages.isEmpty())
        return;
    // From page 60 this asks for 60, 59 and 61; from page 0 only for 0 and 1.
    QList<qsizetype> wanted{m_current};
    if (m_current > 0)
        wanted.append(m_current - 1);
    if (m_current + 1 < m_pager.pages.size())
        wanted.append(m_current + 1);
    // Widgets are released before any is handed out. A page still wanted keeps its widget and is
    // not read again.
    for (qsizetype &held : m_held) {
        if (!wanted.contains(held))
            held = -1;
    }
    // The page on screen first: it is the one the user waits for.
    for (const qsizetype page : std::as_const(wanted)) {
        if (widgetFor(page))
            continue;
        // There is always a free slot here: at most three pages are wanted, none is held twice,
        // and the unwanted ones were let go above.
        const auto free = std::find(m_held.begin(), m_held.end(), -1);
        const auto slot = free - m_held.begin();
        m_held[slot] = page;
        m_pages[slot]->setStart(m_pager.pages[page]);
    }
    layoutPages();
    prefetchAround();
    // The neighbours are painted on the next turn of the event loop, after the page on
    // screen, before the user turns to them.
    QTimer::singleShot(0, this, [this] {
        // The slots are read when the timer fires, not when it was set, so a page turned in
        // between is judged by what its widget holds by then.
        for (int slot = 0; slot < kSlots; ++slot) {
            if (m_held[slot] >= 0 && m_held[slot] != m_current)
                m_pages[slot]->prepare();
        }
    });
}

void FourWeeksView::prefetchAround()
{
    // The months of the pages one further out, so the next neighbour builds from the cache.
    const qsizetype from = std::max<qsizetype>(0, m_current - 2);
    const qsizetype to = std::min<qsizetype>(m_pager.pages.size() - 1, m_current + 2);
    // On page 60 the range runs from the start of page 58 to the end of page 62. The list must not
    // be empty, which ensurePages() has checked.
    const DateInterval last = interval(m_pager.pages[to], calendar());
    m_store.prefetch(m_pager.pages[from], last.end);
}

qreal FourWeeksView::visualPosition(qsizetype page) const
{
    // While sliding from page 60 to page 70, page 70 stands at 1, not 10, so it enters like a
    // direct neighbour. On a slide back to the current page the plain difference, 0, applies.
    if (page == m_target && m_target != m_current)
        return m_targetSide;
    return qreal(page - m_current);
}

void FourWeeksView::layoutPages()
{
    const QSize size = m_area->size();
    for (int slot = 0; slot < kSlots; ++slot) {
        FourWeeksPage *page = m_pages[slot];
        if (m_held[slot] < 0) {
            page->hide();
            continue;
        }
        // With an offset of 0.25 and a width of 800, the current page lies at -0.25, x = -200, and
        // the next at 0.75, x = 600.
        const qreal position = visualPosition(m_held[slot]) - m_offset;
        const int x = int(std::lround(position * size.width()));
        page->setGeometry(x, 0, size.width(), size.height());
        // Pages wholly off screen are hidden, so screen readers see the page on screen only.
        page->setVisible(std::abs(position) < 1.0 && !size.isEmpty());
    }
}

void FourWeeksView::slideTo(qsizetype page, bool byUser, bool animated)
{
    if (page < 0 || page >= m_pager.pages.size())
        return;
    // The slide cut short does not reach finishSlide(); its target is simply replaced below.
    m_slide->stop();
    m_slideByUser = byUser;
    m_target = page;
    // The side is also the offset the slide ends at: 1 for a later page, -1 for an earlier one, 0
    // for returning to the current page.
    m_targetSide = page > m_current ? 1 : page < m_current ? -1 : 0;
    if (!widgetFor(page)) {
        // A page further away comes in from the side of the neighbour it replaces.
        const auto slotOf = [this](qsizetype held) {
            return int(std::find(m_held.begin(), m_held.end(), held) - m_held.begin());
        };
        // The widget is taken from the neighbour on that side, else from a free slot, else from a
        // slot that does not hold the current page. The current page must keep its own, since it
        // is still on screen while it slides out.
        int slot = slotOf(m_current + m_targetSide);
        if (slot == kSlots)
            slot = slotOf(-1);
        if (slot == kSlots)
            slot = m_held[0] == m_current ? 1 : 0;
        m_held[slot] = page;
        m_pages[slot]->setStart(m_pager.pages[page]);
    }
    if (!animated) {
        finishSlide();
        return;
    }
    // Starting at the present offset carries a swipe on from where it was let go: released at 0.4,
    // it runs from 0.4 to 1.
    m_slide->setStartValue(m_offset);
    m_slide->setEndValue(qreal(m_targetSide));
    m_slide->start();
}

void FourWeeksView::finishSlide()
{
    // Without a target there is no slide to complete, so a repeated call changes nothing.
    if (m_target < 0)
        return;
    // The index and the offset change together, so nothing jumps: the target stood at 1 - 1 = 0 as
    // the slide ended and stands at 0 - 0 = 0 as the current page.
    m_current = m_target;
    m_target = -1;
    m_offset = 0;
    ensurePages();
    showFocus();
    // Reading the flag also clears it. Slides begun by setAnchor(), and swipes that spring back,
    // end here with the anchor unchanged.
    if (!std::exchange(m_slideByUser, false))
        return;
    if (const std::optional<QDateTime> moved =
            m_pager.scrolledTo(m_pager.pages[m_current], m_anchor, calendar())) {
        // The anchor is stored before the signal goes out, so a listener that passes the same date
        // to setAnchor() has no effect.
        m_anchor = *moved;
        Q_EMIT anchorChanged(m_anchor);
    }
}

void FourWeeksView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPages();
}

bool FourWeeksView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_area)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    // The area's size() is already the new one when its resize event arrives, so the pages can be
    // placed from within the filter.
    case QEvent::Resize:
        layoutPages();
        break;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        return mouse->button() == Qt::LeftButton && pressed(mouse->position().toPoint());
    }
    case QEvent::MouseMove:
        // Only a press taken by pressed() makes the moves and the release count.
        if (m_press) {
            dragged(static_cast<QMouseEvent *>(event)->position().toPoint());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_press && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            released(static_cast<QMouseEvent *>(event)->position().toPoint());
            return true;
        }
        break;
    case QEvent::Wheel: {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // Purely vertical travel is passed on untouched.
        if (wheel->angleDelta().x() == 0)
            break;
        // Small steps add up: three of 40 reach 120 and turn one page. Travel during a slide is
        // added too, but can turn a page only with a wheel event after the slide has ended.
        m_wheel += wheel->angleDelta().x();
        if (std::abs(m_wheel) >= kWheelNotch && !isAnimating()) {
            // Wheel travel to the left shows what lies to the right: later pages.
            if (m_wheel < 0)
                showNext();
            else
                showPrevious();
            // The sum is cleared, not reduced by a notch, so a single burst of 300 turns one page
            // rather than two.
            m_wheel = 0;
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool FourWeeksView::pressed(const QPoint &position)
{
    // A press during a slide is swallowed without being recorded, so it starts neither a click nor
    // a swipe.
    if (isAnimating())
        return true;
    m_press = position;
    m_dragging = false;
    return true;
}

void FourWeeksView::dragged(const QPoint &position)
{
    const int dx = position.x() - m_press->x();
    // Below the drag distance the gesture may still be a click. Once past it, m_dragging keeps it
    // a swipe even if the pointer comes back.
    if (!m_dragging && std::abs(dx) < QApplication::startDragDistance())
        return;
    m_dragging = true;
    // At least 1, as the width is a divisor below.
    const qreal width = std::max(1, m_area->width());
    const qreal low = m_current > 0 ? -1.0 : 0.0;
    const qreal high = m_current + 1 < m_pager.pages.size() ? 1.0 : 0.0;
    // Moving 200 pixels to the left on a width of 800 gives 0.25, towards later pages. On the
    // first or last page the limit on the open side is 0, so the grid does not move there.
    m_offset = std::clamp(-dx / width, low, high);
    layoutPages();
}

void FourWeeksView::released(const QPoint &position)
{
    // The caller must have checked that m_press is set. Taking it out here ends the gesture on
    // every path below.
    const QPoint press = *std::exchange(m_press, std::nullopt);
    if (!std::exchange(m_dragging, false)) {
        FourWeeksPage *page = visiblePage();
        if (MonthDayCell *cell = page ? page->cellAt(press - page->pos()) : nullptr;
            cell && page->cellAt(position - page->pos()) == cell) {
            if (cell->content().day.isValid()) {
                // The focused day moves first, so the ring is already in place when the listeners
                // of the click run.
                m_focusDay = cell->content().day;
                showFocus();
            }
            // click() goes the button's own way to daySelected() and does nothing on a disabled
            // cell, one without a day.
            cell->click();
        }
        return;
    }
    // The threshold itself is not enough: 0.3 turns to the next page, while 0.25 and 0.1 spring
    // back. A neighbour exists whenever the offset passes it, since dragged() holds the offset at
    // 0 where there is none.
    if (m_offset > kSwipeThreshold)
        slideTo(m_current + 1, true, true);
    else if (m_offset < -kSwipeThreshold)
        slideTo(m_current - 1, true, true);
    else
        slideTo(m_current, false, true);
}

bool FourWeeksView::isOnPage(const QDateTime &day) const
{
    const FourWeeksPage *page = widgetFor(focusPage());
    // Cells past the calendar's ends hold an invalid day, which an invalid argument would match;
    // hence the check.
    return page && day.isValid()
           && std::any_of(page->cells().begin(), page->cells().end(),
                          [&day](const MonthDayCell *cell) { return cell->content().day == day; });
}

QDateTime FourWeeksView::focusedDay() const
{
    // m_focusDay is kept even when it is off the page, so it counts again once its page returns.
    if (isOnPage(m_focusDay))
        return m_focusDay;
    // After a swipe or a wheel, the focus takes the anchor's day, or the page's first.
    const QDateTime anchorDay = calendar().startOfDay(m_anchor);
    if (isOnPage(anchorDay))
        return anchorDay;
    const FourWeeksPage *page = widgetFor(focusPage());
    if (!page)
        return {};
    // Only cells with a real day are enabled, so this skips blank cells at the start of the
    // calendar.
    const auto first = std::find_if(page->cells().begin(), page->cells().end(),
                                    [](const MonthDayCell *cell) { return cell->isEnabled(); });
    return first == page->cells().end() ? QDateTime() : (*first)->content().day;
}

MonthDayCell *FourWeeksView::focusedCell() const
{
    const FourWeeksPage *page = widgetFor(focusPage());
    const QDateTime day = focusedDay();
    if (!page || !day.isValid())
        return nullptr;
    const auto found =
        std::find_if(page->cells().begin(), page->cells().end(),
                     [&day](const MonthDayCell *cell) { return cell->content().day == day; });
    return found == page->cells().end() ? nullptr : *found;
}

void FourWeeksView::moveFocus(int days)
{
    const QDateTime from = focusedDay();
    if (!from.isValid())
        return;
    const DayCalendar dayCalendar = calendar();
    const std::optional<QDateTime> moved = dayCalendar.addDays(from, days);
    // Days the calendar cannot reach are no days: the focus stays where it is.
    if (!moved || !moved->isValid() || !DayCalendar::handles(dayCalendar.date(*moved)))
        return;
    // Cells hold starts of days and are compared for equality, so the moved day is brought to that
    // form.
    m_focusDay = dayCalendar.startOfDay(*moved);
    if (isAnimating()) {
        // A slide under way ends at once, so the keys page from where it was heading.
        m_slide->stop();
        // stop() does not emit finished() before the end, so the slide is completed by hand.
        // m_current is then the page it was heading for.
        finishSlide();
    }
    if (!isOnPage(m_focusDay)) {
        // The largest step the keys make is 28 days, one page, so the direct neighbour is enough:
        // the tenth day of a page moved by 28 is the tenth day of the next.
        const qsizetype next = m_current + (m_focusDay < m_pager.pages[m_current] ? -1 : 1);
        if (next >= 0 && next < m_pager.pages.size()) {
            slideTo(next, true, isVisible());
        }
        // An animated slide has only set m_target by now, but isOnPage() already looks at that
        // page, whose cells slideTo() has filled.
        if (!isOnPage(m_focusDay)) {
            // Past the pages laid out: they are laid out afresh around the day.
            setAnchor(m_focusDay);
            // setAnchor() does not report the date it is given, and this move came from the user.
            Q_EMIT anchorChanged(m_anchor);
        }
    }
    showFocus();
}

void FourWeeksView::showFocus()
{
    const bool focused = hasFocus();
    MonthDayCell *const current = focused ? focusedCell() : nullptr;
    // Every held or free widget is visited, so a ring left on a page that has been turned away is
    // removed as well.
    for (const FourWeeksPage *page : m_pages) {
        for (MonthDayCell *cell : page->cells())
            cell->setFocusRing(cell == current);
    }
    // The day is compared along with the cell because cells are refilled: the same cell with
    // another day has to be announced again.
    if (!current || (current == m_announced && current->content().day == m_announcedDay))
        return;
    m_announced = current;
    m_announcedDay = current->content().day;
    if (QAccessibleInterface *cell = QAccessible::queryAccessibleInterface(current))
        AccessibleRoles::tellFocus(*this, *cell, m_takingFocus);
}

void FourWeeksView::keyPressEvent(QKeyEvent *event)
{
    // Keypad arrows carry the keypad modifier and still count as plain keys. With Shift, Control
    // or the like the key goes to the base class.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        ModeView::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        moveFocus(-1);
        break;
    case Qt::Key_Right:
        moveFocus(1);
        break;
    case Qt::Key_Up:
        moveFocus(-kDaysPerWeek);
        break;
    case Qt::Key_Down:
        moveFocus(kDaysPerWeek);
        break;
    case Qt::Key_PageUp:
        moveFocus(-kWeeks * kDaysPerWeek);
        break;
    case Qt::Key_PageDown:
        moveFocus(kWeeks * kDaysPerWeek);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (const QDateTime day = focusedDay(); day.isValid())
            Q_EMIT daySelected(day);
        break;
    default:
        ModeView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void FourWeeksView::focusInEvent(QFocusEvent *event)
{
    ModeView::focusInEvent(event);
    // The flag holds only for this showFocus() call, which passes it on to tellFocus(), and is
    // restored on return.
    const QScopedValueRollback takingFocus(m_takingFocus, true);
    showFocus();
}

void FourWeeksView::focusOutEvent(QFocusEvent *event)
{
    ModeView::focusOutEvent(event);
    // Forgetting the last announcement makes the cell be told again when the focus returns, even
    // if the day is the same.
    m_announced = nullptr;
    m_announcedDay = QDateTime();
    // The view no longer has the focus, so this call only takes the ring away.
    showFocus();
}
