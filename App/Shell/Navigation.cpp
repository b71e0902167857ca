/*
 * Keeps one window's anchor, sheets and zoom stack, while the view mode lives in the user defaults
 * and is read from there at each use. Setters compare first and signal only on a change; mode
 * changes go through writeMode, which also signals the other navigations on the same defaults, and
 * anchor changes after construction go through moveAnchor. The larger moves (show, chooseMode,
 * zoom, zoomBack) combine these two, and their order matters, because observers run in the middle
 * of a move and some steps depend on the mode still being the old one.
 */
#include "Navigation.h"

#include "Defaults/UserDefaults.h"
#include "Formatting.h"

#include <QPointer>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

const QString kModeKey = QStringLiteral("mode");
const QString kAnchorKey = QStringLiteral("anchor");
const QString kShowSettingsKey = QStringLiteral("showSettings");
const QString kImageEventsKey = QStringLiteral("imageEventsDemo");
const QString kShowTitlePopoverKey = QStringLiteral("showTitlePopover");
constexpr ViewMode kDefaultMode = ViewMode::ThreeDay;

// Every living navigation, so a mode written in one window reaches the others.
std::vector<Navigation *> &living()
{
    // Holds plain pointers without owning them: the constructor adds each navigation and the
    // destructor takes it out, so that writeMode does not signal one that is gone.
    static std::vector<Navigation *> navigations;
    return navigations;
}

} // namespace

Navigation::Navigation(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(dependencies.clock))
    , m_defaults(dependencies.defaults)
    , m_calendar(std::move(dependencies.calendar))
{
    // From here on the members the helpers read (clock, defaults, calendar) are set. The launch
    // switches go straight into the fields, so no signal is sent for them.
    const UserDefaults &switches = defaults();
    m_anchor = initialAnchor(switches, calendar(), now());
    m_showSettings = switches.boolValue(kShowSettingsKey).value_or(false);
    m_showImageEvents = switches.boolValue(kImageEventsKey).value_or(false);
    m_showTitlePopover = switches.boolValue(kShowTitlePopoverKey).value_or(false);
    living().push_back(this);
}

Navigation::~Navigation()
{
    std::erase(living(), this);
}

QDateTime Navigation::initialAnchor(const UserDefaults &defaults, const DayCalendar &calendar,
                                    const QDateTime &now)
{
    // The parser already turns away keys outside the years 1 to 9999; its day is taken as it
    // is, never rolled over a second time.
    if (const std::optional<QString> key = defaults.string(kAnchorKey)) {
        if (const std::optional<QDateTime> day = Fmt::parseDayKey(*key))
            return *day;
    }
    return calendar.startOfDay(now);
}

UserDefaults &Navigation::defaults() const
{
    return m_defaults != nullptr ? *m_defaults : UserDefaults::standard();
}

ViewMode Navigation::mode() const
{
    const std::optional<QString> stored = defaults().string(kModeKey);
    if (!stored)
        return kDefaultMode;
    return ViewModes::fromRawValue(*stored).value_or(kDefaultMode);
}

void Navigation::writeMode(ViewMode mode)
{
    // Compared with the mode as read, fallback included: with nothing stored, writing three days
    // returns here and leaves the key absent.
    if (mode == this->mode())
        return;
    UserDefaults &stored = defaults();
    // Stored before the signals go out, so an observer that calls mode() already reads the new
    // value.
    stored.setString(kModeKey, ViewModes::rawValue(mode));
    // A copy: an observer may open or close a window, and with it a navigation.
    const std::vector<Navigation *> navigations = living();
    for (Navigation *navigation : navigations) {
        if (&navigation->defaults() == &stored)
            Q_EMIT navigation->modeChanged(mode);
    }
}

void Navigation::setAnchor(const QDateTime &anchor)
{
    if (anchor.isValid())
        moveAnchor(anchor);
}

void Navigation::moveAnchor(const QDateTime &anchor)
{
    // Ends the echo when a view answers anchorChanged by writing the same instant back.
    if (anchor == m_anchor)
        return;
    m_anchor = anchor;
    Q_EMIT anchorChanged(m_anchor);
}

void Navigation::setSelected(const std::optional<CalEvent> &event)
{
    if (event == m_selected)
        return;
    m_selected = event;
    Q_EMIT selectedChanged();
}

void Navigation::setShowSettings(bool show)
{
    if (show == m_showSettings)
        return;
    m_showSettings = show;
    Q_EMIT showSettingsChanged(show);
}

void Navigation::setNewEvent(const std::optional<NewEventRange> &request)
{
    if (request == m_newEvent)
        return;
    m_newEvent = request;
    Q_EMIT newEventChanged();
}

void Navigation::setShowImageEvents(bool show)
{
    if (show == m_showImageEvents)
        return;
    m_showImageEvents = show;
    Q_EMIT showImageEventsChanged(show);
}

void Navigation::setShowTitlePopover(bool show)
{
    if (show == m_showTitlePopover)
        return;
    m_showTitlePopover = show;
    Q_EMIT showTitlePopoverChanged(show);
}

void Navigation::setWidth(std::optional<double> width)
{
    if (width == m_width)
        return;
    m_width = width;
    Q_EMIT widthChanged();
}

void Navigation::setZoomStack(QList<ZoomStep> stack)
{
    if (stack == m_zoomStack)
        return;
    m_zoomStack = std::move(stack);
    Q_EMIT zoomStackChanged();
}

DateInterval Navigation::interval() const
{
    return ViewModes::interval(mode(), m_anchor, calendar());
}

void Navigation::page(int pages)
{
    // Multiplied in 64 bits, so that a huge page count cannot overflow an int; a product beyond
    // the int range leaves the anchor alone. With a step of 7, page(-2) gives an offset of -14
    // days.
    const qint64 offset = qint64(pages) * ViewModes::pagingStep(mode());
    if (offset < std::numeric_limits<int>::min() || offset > std::numeric_limits<int>::max())
        return;
    const DayCalendar days = calendar();
    const std::optional<QDateTime> moved =
        days.addDays(days.startOfDay(m_anchor), static_cast<int>(offset));
    if (moved)
        moveAnchor(days.startOfDay(*moved));
}

void Navigation::today()
{
    moveAnchor(calendar().startOfDay(now()));
}

QDateTime Navigation::dayOnScreen() const
{
    const DayCalendar days = calendar();
    const QDateTime today = days.startOfDay(now());
    const ViewMode shown = mode();
    if (!ViewModes::isOnPage(shown, m_anchor, today, days))
        return days.startOfDay(m_anchor);
    // Being on the page is not enough in the work week: on a Saturday the answer is the anchor's
    // day, even when isOnPage accepts today.
    if (shown == ViewMode::WorkWeek && days.isWeekend(days.date(today)))
        return days.startOfDay(m_anchor);
    return today;
}

void Navigation::show(const QDateTime &day)
{
    const DayCalendar days = calendar();
    if (!day.isValid() || !DayCalendar::handles(days.date(day)))
        return;
    const QDateTime start = days.startOfDay(day);
    const ViewMode shown = mode();
    if (shown == ViewMode::Agenda
        || (shown == ViewMode::WorkWeek && days.isWeekend(days.date(start)))) {
        // The mode is switched before the anchor moves, so observers of anchorChanged see the day
        // together with the mode that can show it.
        writeMode(ViewMode::Day);
    }
    moveAnchor(start);
}

void Navigation::chooseMode(ViewMode chosen)
{
    const ViewMode shown = mode();
    if (chosen == shown)
        return;
    // Must come before writeMode, as dayOnScreen reads the current mode. With four weeks anchored
    // on the 3rd and today, the 12th, on the page, the anchor moves to the 12th and the next mode
    // opens there.
    if (shown == ViewMode::FourWeeks)
        moveAnchor(dayOnScreen());
    setZoomStack({});
    writeMode(chosen);
    Q_EMIT modeChosen(chosen);
}

void Navigation::zoom(const QDateTime &day)
{
    if (!day.isValid())
        return;
    const QDateTime start = calendar().startOfDay(day);
    const ViewMode shown = mode();
    if (shown == ViewMode::Day) {
        zoomBack(start, ViewMode::ThreeDay);
        return;
    }
    QList<ZoomStep> stack = m_zoomStack;
    // Remembers the old mode and anchor before the two calls below replace them.
    stack.append({shown, m_anchor});
    setZoomStack(std::move(stack));
    writeMode(ViewMode::Day);
    moveAnchor(start);
}

void Navigation::zoomBack(const QDateTime &day, ViewMode fallback)
{
    // With an empty stack the step's anchor is the day itself, so either outcome below lands on
    // that day.
    ZoomStep target{fallback, day};
    if (!m_zoomStack.isEmpty()) {
        QList<ZoomStep> stack = m_zoomStack;
        target = stack.takeLast();
        setZoomStack(std::move(stack));
    }
    writeMode(target.mode);
    const DayCalendar days = calendar();
    QDateTime anchor = day;
    // Coming back from the 11th to a remembered page anchored on the 10th that also holds the 11th
    // restores the 10th. If the user has since paged to a day off that page, the anchor becomes
    // that day instead. The agenda, and a weekend day in the work week, take the day itself even
    // when it is on the page.
    if (ViewModes::isOnPage(target.mode, target.anchor, day, days)) {
        const bool dayItself =
            target.mode == ViewMode::Agenda
            || (target.mode == ViewMode::WorkWeek && days.isWeekend(days.date(day)));
        anchor = dayItself ? day : target.anchor;
    }
    moveAnchor(anchor);
}

QDateTime Navigation::defaultNewEventStart() const
{
    const DayCalendar days = calendar();
    const QDateTime present = now();
    // At 14:20 with the anchor on today this gives 15:00. If there is no next hour, or nine
    // o'clock cannot be formed on the anchor's day, the present moment stands in.
    if (days.isSameDay(m_anchor, present))
        return days.nextWholeHour(present).value_or(present);
    const QDateTime nine = days.at(days.date(m_anchor), QTime(9, 0));
    return nine.isValid() ? nine : present;
}

void Navigation::requestNewEvent()
{
    // A repeated request equal to the one still pending sends no signal, because setNewEvent
    // compares first.
    setNewEvent(NewEventRange{defaultNewEventStart(), std::nullopt});
}

bool Navigation::openDayLink(const QString &link)
{
    // Parsed before anything is touched, so a link that is refused leaves the open sheet as it
    // was.
    const std::optional<QDateTime> day = DeepLink::parse(link);
    if (!day)
        return false;
    setSelected(std::nullopt);
    show(*day);
    return true;
}

CalendarActions Navigation::actions()
{
    // The callbacks can outlive this object; the guarded pointer turns null when it is destroyed,
    // and they then do nothing. The mode in the record is a snapshot, so a holder needs a new
    // record after modeChanged.
    const QPointer<Navigation> self(this);
    CalendarActions record;
    record.mode = mode();
    record.setMode = [self](ViewMode chosen) {
        if (self)
            self->chooseMode(chosen);
    };
    record.today = [self] {
        if (self)
            self->today();
    };
    record.page = [self](int pages) {
        if (self)
            self->page(pages);
    };
    record.newEvent = [self] {
        if (self)
            self->requestNewEvent();
    };
    record.eventsFromImage = [self] {
        if (self)
            self->setShowImageEvents(true);
    };
    record.settings = [self] {
        if (self)
            self->setShowSettings(true);
    };
    return record;
}
