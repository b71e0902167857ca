/*
 * Keeps a window's content, title and sheets in step with its Navigation and the store's status.
 * Views and menu actions change the navigation, whose signals come back here to rebuild the
 * content, move the anchor, or open or close a sheet. Requests for sheets live in the navigation
 * alone: presentNext reads them in order of priority, and a sheet's `finished` signal clears its
 * own request and looks for the next. No sheet opens before the first showing.
 */
#include "RootView.h"

#include "AccessView.h"
#include "AgendaView.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "FourWeeksModel.h"
#include "FourWeeksView.h"
#include "GoogleCalendarLink.h"
#include "Places.h"
#include "SettingsView.h"
#include "Text/DateTexts.h"
#include "TimeGridView.h"
#include "UI/ModeView.h"
#include "Weather/WeatherStore.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The days the time grid shows in each of its four modes.
TimeGridSpan timeGridSpan(ViewMode mode)
{
    switch (mode) {
    case ViewMode::Day:
        return TimeGridSpan::days(1);
    case ViewMode::ThreeDay:
        return TimeGridSpan::days(3);
    case ViewMode::WorkWeek:
        return TimeGridSpan::workWeek();
    default:
        return TimeGridSpan::week();
    }
}

// The launch switch that puts the widget gallery in place of the calendar; read at every
// build of the content.
constexpr char kWidgetGalleryKey[] = "widgetGallery";

} // namespace

// The navigation is built from `m_options`, not from the argument, which has been moved from by
// then. That depends on `m_options` being declared before `m_navigation` in the class.
RootView::RootView(CalendarStore &store, RootViewOptions options, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_options(std::move(options))
    , m_navigation(m_options.navigation)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("rootView"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    // Gaining or losing access swaps the access screen and the mode's view.
    connect(&m_store, &CalendarStore::statusChanged, this, &RootView::updateContent);
    connect(&m_navigation, &Navigation::modeChanged, this, [this] {
        updateContent();
        updateTitle();
    });
    connect(&m_navigation, &Navigation::modeChosen, this, &RootView::focusMode);
    connect(&m_navigation, &Navigation::anchorChanged, this, [this](const QDateTime &anchor) {
        // The access screen and the gallery are not mode views and need no anchor. A mode view
        // built after them starts from the navigation's anchor, so a move made meanwhile is not
        // lost.
        if (auto *view = qobject_cast<ModeView *>(m_contentWidget.data()))
            view->setAnchor(anchor);
        updateTitle();
    });
    connect(&m_navigation, &Navigation::selectedChanged, this, [this] {
        if (m_navigation.selected())
            presentSoon();
        else
            dismiss(Sheet::eventDetail);
    });
    connect(&m_navigation, &Navigation::newEventChanged, this, [this] {
        if (m_navigation.newEvent())
            presentSoon();
        else
            dismiss(Sheet::newEvent);
    });
    connect(&m_navigation, &Navigation::showSettingsChanged, this, [this](bool show) {
        if (show)
            presentSoon();
        else
            dismiss(Sheet::settings);
    });
    connect(&m_navigation, &Navigation::showImageEventsChanged, this, [this](bool show) {
        if (show)
            presentSoon();
        else
            dismiss(Sheet::imageEvents);
    });
    // Returning from the file manager (or anything else): the calendar folder may have been
    // mended or broken meanwhile.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    becameActive();
            });

    updateContent();
    updateTitle();
}

RootView::~RootView()
{
    // The sheet's parent is the window, not this view, so it would not be deleted along with the
    // view.
    delete m_sheet.data();
}

QString RootView::title() const
{
    const QDateTime anchor = m_navigation.anchor();
    if (m_navigation.mode() == ViewMode::FourWeeks)
        return FourWeeks::title(anchor, calendar());
    return DateTexts::monthAndYear(anchor);
}

bool RootView::hasCalendarAccess() const
{
    return m_store.status() == caldb::AuthorizationStatus::FullAccess;
}

CalendarActions RootView::actions()
{
    CalendarActions record = m_navigation.actions();
    // Asks the status rather than the content, because the gallery can be on screen without
    // access. The record is a copy, so the navigation's own actions keep their handlers.
    if (!hasCalendarAccess()) {
        record.newEvent = nullptr;
        record.eventsFromImage = nullptr;
    }
    return record;
}

bool RootView::openDayLink(const QString &link)
{
    return m_navigation.openDayLink(link);
}

void RootView::openGoogleCalendar() const
{
    const DayCalendar calendar = m_options.navigation.calendar();
    // The zone decides which date the page shows: 23:30 UTC on 9 March is already 10 March in a
    // zone one hour ahead. The system's zone serves when the calendar names none.
    const QTimeZone zone = calendar.zone().value_or(QTimeZone::systemTimeZone());
    m_options.openUrl(GoogleCalendarLink::dayURL(m_navigation.dayOnScreen(), zone));
}

void RootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A show event also comes each time a hidden window is shown again, but the launch work
    // belongs to the first.
    if (m_launched)
        return;
    m_launched = true;
    // After the window is on screen, so it paints first.
    QTimer::singleShot(0, this, [this] {
        if (m_options.launchTask)
            runLaunchTask();
        // Picks up requests made before the window was shown, which presentSoon left alone. It
        // runs after the launch task, so the status has been read again before a sheet is built.
        presentNext();
    });
}

RootView::Content RootView::wantedContent() const
{
    const UserDefaults &defaults =
        m_options.navigation.defaults ? *m_options.navigation.defaults : UserDefaults::standard();
    // Checked before access, so the gallery shows even while the calendars cannot be read.
    if (defaults.boolValue(QString::fromLatin1(kWidgetGalleryKey)).value_or(false))
        return Content::widgetGallery;
    if (!hasCalendarAccess())
        return Content::access;
    switch (m_navigation.mode()) {
    case ViewMode::FourWeeks:
        return Content::fourWeeks;
    case ViewMode::Agenda:
        return Content::agenda;
    case ViewMode::Day:
    case ViewMode::ThreeDay:
    case ViewMode::WorkWeek:
    case ViewMode::Week:
        return Content::timeGrid;
    }
    // Reached only by a value outside the enumeration; the switch has no default, so the compiler
    // can point out a mode added later.
    return Content::agenda;
}

void RootView::updateContent()
{
    const Content wanted = wantedContent();
    // The time grid's identity is its mode: another of its four modes gets a new grid.
    const ViewMode mode = m_navigation.mode();
    // Keeps the view, and with it its scroll position and focus, when nothing relevant changed.
    // Going from Day to Week wants the time grid both times but rebuilds it, since the span is
    // fixed when the grid is built.
    if (m_contentWidget && wanted == m_content
        && (wanted != Content::timeGrid || mode == m_contentMode))
        return;
    QWidget *const built = buildContent(wanted);
    if (QWidget *old = m_contentWidget.data()) {
        // Later, not now: the old content may be the sender of what brought us here (the
        // access screen's own button).
        old->hide();
        m_layout->removeWidget(old);
        old->deleteLater();
    }
    m_content = wanted;
    m_contentMode = mode;
    m_contentWidget = built;
    m_layout->addWidget(built);
    built->show();
}

QWidget *RootView::buildContent(Content content)
{
    switch (content) {
    case Content::widgetGallery:
        return Places::widgetGallery(m_store, this);
    case Content::access:
        return new AccessView(m_store, this, m_options.openUrl);
    case Content::fourWeeks:
    case Content::timeGrid:
    case Content::agenda:
        // buildMode returns a view for each of these three, so connectMode never gets a null
        // pointer.
        return connectMode(buildMode(content));
    }
    return nullptr;
}

ModeView *RootView::buildMode(Content content)
{
    const QDateTime anchor = m_navigation.anchor();
    const ViewClock &clock = m_options.navigation.clock;
    switch (content) {
    case Content::fourWeeks:
        return new FourWeeksView(m_store, anchor, clock, this);
    case Content::timeGrid: {
        auto *grid =
            new TimeGridView(timeGridSpan(m_navigation.mode()), anchor, m_store, clock, this);
        // A range picked in the grid becomes a request in the navigation, whose signal then opens
        // the editor. The sheet thus takes the same route as one asked for elsewhere.
        connect(grid, &TimeGridView::createRequested, this,
                [this](const QDateTime &start, const QDateTime &end) {
                    m_navigation.setNewEvent(NewEventRange{start, end});
                });
        return grid;
    }
    case Content::agenda:
        return new AgendaView(m_store, anchor, clock, this);
    case Content::access:
    case Content::widgetGallery:
        break;
    }
    return nullptr;
}

// Every mode's view reports to the navigation alike.
ModeView *RootView::connectMode(ModeView *view)
{
    // The anchor travels both ways: a view reports its moves here, and the navigation's own
    // anchorChanged sets the anchor of the view on screen.
    connect(view, &ModeView::anchorChanged, &m_navigation, &Navigation::setAnchor);
    connect(view, &ModeView::daySelected, &m_navigation, &Navigation::zoom);
    connect(view, &ModeView::eventSelected, this,
            [this](const CalEvent &event) { m_navigation.setSelected(event); });
    return view;
}

void RootView::focusMode()
{
    // The access screen and the gallery are not mode views, so the keyboard stays where it is.
    auto *view = qobject_cast<ModeView *>(m_contentWidget.data());
    if (!view)
        return;
    m_layout->activate();
    view->takeFocus();
}

void RootView::updateTitle()
{
    const QString now = title();
    // Many anchor moves leave the text alone: from 3 to 17 March the month and year are the same,
    // and no signal is sent.
    if (now == m_title)
        return;
    m_title = now;
    Q_EMIT titleChanged(m_title);
}

// Queued rather than direct, so the setter that raised the signal returns before a dialog is
// built. Several requests in a row queue several calls; the first opens a sheet and the rest find
// it open and return.
void RootView::presentSoon()
{
    // Once the window is on screen: a window-modal sheet needs its window shown.
    if (m_launched)
        QTimer::singleShot(0, this, &RootView::presentNext);
}

void RootView::presentNext()
{
    // The waiting request is not lost: it stays in the navigation, and the `finished` handler
    // below looks again.
    if (m_sheet)
        return;
    // Asked afresh on each round, since clearing a request changes the answer. With settings and a
    // new event both requested, settings opens and the editor waits.
    const auto wanted = [this]() -> Sheet {
        if (m_navigation.showSettings())
            return Sheet::settings;
        if (m_navigation.selected())
            return Sheet::eventDetail;
        if (m_navigation.newEvent())
            return Sheet::newEvent;
        if (m_navigation.showImageEvents())
            return Sheet::imageEvents;
        return Sheet::none;
    };
    for (Sheet kind = wanted(); kind != Sheet::none; kind = wanted()) {
        QDialog *dialog = makeSheet(kind);
        if (!dialog) {
            // That sheet's part of the application does not exist yet: nothing opens, and
            // nothing stays asked for.
            clearRequest(kind);
            continue;
        }
        // Recorded before open(), so a request or a dismissal that arrives while the dialog is
        // opening already finds it.
        m_sheetKind = kind;
        m_sheet = dialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        // The keyboard goes back to what opened the sheet (a tile, a row, a button), in a
        // window that is active again even where no window manager hands it back.
        const QPointer<QWidget> opener = QApplication::focusWidget();
        connect(dialog, &QDialog::finished, this, [this, kind, opener] {
            // Must come before clearRequest, which changes the navigation and so may lead back to
            // dismiss(). With the pointer cleared, dismiss() finds no sheet and does not close
            // this dialog a second time.
            m_sheet.clear();
            clearRequest(kind);
            // The opener may have been deleted or hidden while the sheet was open, for instance by
            // a rebuild of the content, or may have belonged to another window. In those cases the
            // focus is left alone.
            if (opener && opener->isVisible() && opener->window() == window()) {
                window()->activateWindow();
                opener->setFocus(Qt::ActiveWindowFocusReason);
            }
            presentSoon();
        });
        dialog->open();
        return;
    }
}

QDialog *RootView::makeSheet(Sheet kind)
{
    // The parent is the top-level window, so that window modality blocks the toolbar and menus as
    // well as this view.
    QWidget *const window = this->window();
    switch (kind) {
    case Sheet::settings:
        return Places::settingsView(m_store, window);
    case Sheet::eventDetail:
        // Dereferenced without a check: presentNext asks for this kind only when an event is
        // selected, and calls here directly afterwards. The new event below relies on the same.
        return Places::eventDetailSheet(m_store, *m_navigation.selected(), window);
    case Sheet::newEvent:
        return Places::newEventSheet(m_store, *m_navigation.newEvent(), window);
    case Sheet::imageEvents:
        // The callback belongs to the sheet, so it holds the view by QPointer and does nothing
        // once the view is gone.
        return Places::imageEventsSheet(
            m_store,
            [self = QPointer<RootView>(this)](const std::optional<QDateTime> &day) {
                if (self && day)
                    self->m_navigation.show(*day);
            },
            window);
    case Sheet::none:
        break;
    }
    return nullptr;
}

// Undoes what wanted() looks at. Without it a closed sheet would open again at once, and the loop
// in presentNext would not end for a kind that has no dialog.
void RootView::clearRequest(Sheet kind)
{
    switch (kind) {
    case Sheet::settings:
        m_navigation.setShowSettings(false);
        break;
    case Sheet::eventDetail:
        m_navigation.setSelected(std::nullopt);
        break;
    case Sheet::newEvent:
        m_navigation.setNewEvent(std::nullopt);
        break;
    case Sheet::imageEvents:
        m_navigation.setShowImageEvents(false);
        break;
    case Sheet::none:
        break;
    }
}

void RootView::dismiss(Sheet kind)
{
    // The kind is compared because a request can be withdrawn while another sheet is open:
    // clearing the selected event leaves open settings alone. Closing emits `finished`, and the
    // handler set in presentNext does the rest.
    if (m_sheet && m_sheetKind == kind)
        m_sheet->close();
}

void RootView::runLaunchTask()
{
    // Called for its effect of creating the shared store; the result is not needed.
    static_cast<void>(WeatherStore::shared());
    Places::shareEventFinderEngine();
    // Access is asked for only by the access screen's button: a calendar folder that does not
    // exist (a mistyped path, say) is created when the user agrees, never on its own.
    m_store.refreshStatus();
}

void RootView::becameActive()
{
    // A changed status arrives as statusChanged, and updateContent then swaps the access screen
    // and the calendar.
    m_store.refreshStatus();
    static_cast<void>(WeatherStore::shared());
}
