/*
 * Keeps one set of menu actions in step with the active window. A change of the focus window leads
 * to follow(), which finds that window's publisher, moves the signal connections to it and calls
 * refresh(); a new record from the same publisher calls refresh() directly. refresh() enables,
 * names and checks the actions from the record, and a triggered action goes back through
 * withActions() to the followed window. Quit needs no record and stays outside this cycle.
 */
#include "CalendarCommands.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <QWindow>

CalendarCommands::CalendarCommands(QObject *parent)
    : QObject(parent)
{
    m_settings = makeAction(QStringLiteral("settingsCommand"), tr("Settings…"),
                            QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settings->setMenuRole(QAction::PreferencesRole);
    connect(m_settings, &QAction::triggered, this,
            [this] { withActions([](const CalendarActions &record) { record.settings(); }); });

    m_newEvent = makeAction(QStringLiteral("newEventCommand"), tr("New Event"),
                            QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(m_newEvent, &QAction::triggered, this,
            [this] { withActions([](const CalendarActions &record) { record.newEvent(); }); });

    m_eventsFromImage =
        makeAction(QStringLiteral("eventsFromImageCommand"), tr("Events from Image…"),
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    connect(m_eventsFromImage, &QAction::triggered, this, [this] {
        withActions([](const CalendarActions &record) { record.eventsFromImage(); });
    });

    int digit = 1;
    for (const ViewMode mode : ViewModes::kAll) {
        // The key code is counted up from Key_0, so the first mode gets Ctrl+1 and the second
        // Ctrl+2. This holds for up to nine modes; a tenth would land on the code after Key_9,
        // which is no digit.
        QAction *toggle =
            makeAction(QStringLiteral("modeCommand-") + ViewModes::rawValue(mode),
                       ViewModes::title(mode), QKeySequence(Qt::CTRL | (Qt::Key_0 + digit++)));
        toggle->setCheckable(true);
        connect(toggle, &QAction::triggered, this, [this, mode] {
            withActions([mode](const CalendarActions &record) { record.setMode(mode); });
            // Triggering flipped the check mark; the record decides what is on.
            refresh();
        });
        m_modeToggles.append(toggle);
    }

    m_today =
        makeAction(QStringLiteral("todayCommand"), tr("Today"), QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(m_today, &QAction::triggered, this,
            [this] { withActions([](const CalendarActions &record) { record.today(); }); });
    m_previous = makeAction(QStringLiteral("previousCommand"), tr("Previous"),
                            QKeySequence(Qt::CTRL | Qt::Key_Left));
    connect(m_previous, &QAction::triggered, this,
            [this] { withActions([](const CalendarActions &record) { record.page(-1); }); });
    m_next = makeAction(QStringLiteral("nextCommand"), tr("Next"),
                        QKeySequence(Qt::CTRL | Qt::Key_Right));
    connect(m_next, &QAction::triggered, this,
            [this] { withActions([](const CalendarActions &record) { record.page(1); }); });

    // Made without makeAction(), which would leave it disabled: refresh() does not touch this
    // action, so nothing would enable it.
    m_quit = new QAction(tr("Quit"), this);
    m_quit->setObjectName(QStringLiteral("quitCommand"));
    // The desktop's quit keys; Ctrl+Q where the platform names none (as the offscreen one).
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (quitKeys.isEmpty())
        quitKeys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setShortcuts(quitKeys);
    m_quit->setMenuRole(QAction::QuitRole);
    // Through the application's event loop: each window is asked to close first.
    connect(m_quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    // The signal carries a QWindow, while publishers are found from widgets, so the active widget
    // window is asked for instead. The direct call below covers a window that is already active.
    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            [this] { follow(QApplication::activeWindow()); });
    follow(QApplication::activeWindow());
}

CalendarCommands::~CalendarCommands() = default;

// The action belongs to this object and not to a menu, so it outlives the menu bars it is added
// to. It starts disabled until refresh() finds a record that offers it.
QAction *CalendarCommands::makeAction(const QString &name, const QString &text,
                                      const QKeySequence &shortcut)
{
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    action->setEnabled(false);
    return action;
}

CalendarCommands::Menus CalendarCommands::install(QMenuBar *bar)
{
    Menus menus;
    menus.file = bar->addMenu(tr("&File"));
    menus.file->addAction(m_newEvent);
    menus.file->addAction(m_eventsFromImage);
    menus.file->addSeparator();
    menus.file->addAction(m_settings);
    menus.file->addSeparator();
    menus.file->addAction(m_quit);

    menus.view = bar->addMenu(tr("&View"));
    menus.view->addActions(m_modeToggles);
    menus.view->addSeparator();
    menus.view->addAction(m_today);
    menus.view->addAction(m_previous);
    menus.view->addAction(m_next);
    return menus;
}

// The mode's numeric value serves as the index, so ViewModes::kAll must list the modes in the
// order of their values, from 0. An index outside the list gives nullptr, which refresh() would
// dereference.
QAction *CalendarCommands::modeToggle(ViewMode mode) const
{
    return m_modeToggles.value(static_cast<qsizetype>(mode));
}

QList<QAction *> CalendarCommands::all() const
{
    QList<QAction *> actions{m_newEvent, m_eventsFromImage, m_settings};
    actions += m_modeToggles;
    actions += {m_today, m_previous, m_next};
    return actions;
}

void CalendarCommands::follow(QWidget *window)
{
    offerQuit(window);
    CalendarActionsPublisher *publisher = CalendarActionsPublisher::of(window);
    if (publisher != m_publisher) {
        // Without this, the end of a window followed earlier would still call follow(nullptr) and
        // disable the commands of the one now active.
        disconnect(m_publisherChanged);
        disconnect(m_publisherGone);
        m_publisher = publisher;
        if (publisher != nullptr) {
            m_publisherChanged = connect(publisher, &CalendarActionsPublisher::changed, this,
                                         &CalendarCommands::refresh);
            // By the time `destroyed` is emitted the QPointer already reads null, so this call
            // finds no change of publisher and goes straight on to refresh(), which disables the
            // commands.
            m_publisherGone =
                connect(publisher, &QObject::destroyed, this, [this] { follow(nullptr); });
        }
    }
    refresh();
}

void CalendarCommands::offerQuit(QWidget *window)
{
    // The cast gives nullptr for no window and for one that is not a dialog; both are left alone.
    auto *dialog = qobject_cast<QDialog *>(window);
    if (dialog && !dialog->actions().contains(m_quit))
        dialog->addAction(m_quit);
}

// Checks that there is a record, not that it holds the action: calling an empty std::function
// throws. The callers rely on refresh() having disabled such a command, since a disabled action
// does not trigger.
template <typename Call> void CalendarCommands::withActions(Call call)
{
    if (m_publisher && m_publisher->actions())
        call(*m_publisher->actions());
}

void CalendarCommands::refresh()
{
    const std::optional<CalendarActions> record =
        m_publisher ? m_publisher->actions() : std::nullopt;
    // Each command while the record holds its action.
    const auto offers = [&record](auto CalendarActions::*action) {
        // An empty std::function converts to false. The parameter is a pointer to a member of any
        // type, so actions with different signatures can share this test.
        return record && bool((*record).*action);
    };
    m_settings->setEnabled(offers(&CalendarActions::settings));
    m_newEvent->setEnabled(offers(&CalendarActions::newEvent));
    m_eventsFromImage->setEnabled(offers(&CalendarActions::eventsFromImage));
    m_today->setEnabled(offers(&CalendarActions::today));
    m_previous->setEnabled(offers(&CalendarActions::page));
    m_next->setEnabled(offers(&CalendarActions::page));
    for (const ViewMode mode : ViewModes::kAll) {
        QAction *toggle = modeToggle(mode);
        toggle->setEnabled(offers(&CalendarActions::setMode));
        toggle->setText(ViewModes::title(mode));
        // setChecked() does not emit `triggered`, so updating the mark here cannot call setMode()
        // again. Without a record every toggle is off.
        toggle->setChecked(record && record->mode == mode);
    }
}
