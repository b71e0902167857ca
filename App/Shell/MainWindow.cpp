#include "MainWindow.h"

#include "CalendarActions.h"
#include "CalendarCommands.h"
#include "CalendarStore.h"
#include "CorvaneUpdater.h"
#include "WindowToolbar.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>

namespace {

// Wide enough for the toolbar's picker and four weeks of readable days.
constexpr QSize kDefaultSize(1100, 760);

} // namespace

MainWindow::MainWindow(CalendarStore &store, MainWindowOptions options, QWidget *parent)
    : QMainWindow(parent)
    , m_root(new RootView(store, std::move(options.root), this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setCentralWidget(m_root);
    m_toolbar = new WindowToolbar(*m_root, this);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    setUnifiedTitleAndToolBarOnMac(true);

    CalendarCommands *commands = options.commands;
    if (!commands)
        commands = m_ownCommands = new CalendarCommands(this);
    const CalendarCommands::Menus menus = commands->install(menuBar());
    m_fileMenu = menus.file;
    const CorvaneUpdater &updater = options.updater ? *options.updater : CorvaneUpdater::shared();
    // Where the designed-for desktop has it: with the application's own items, after Settings.
    updater.addCommand(*m_fileMenu, commands->settings());

    new CalendarActionsPublisher(this);
    connect(&navigation(), &Navigation::modeChanged, this, &MainWindow::publishActions);
    connect(&store, &CalendarStore::statusChanged, this, &MainWindow::publishActions);
    publishActions();

    setWindowTitle(m_root->title());
    connect(m_root, &RootView::titleChanged, this, &QWidget::setWindowTitle);

    QSize size = kDefaultSize;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    resize(size);
}

MainWindow::~MainWindow() = default;

bool MainWindow::openDayLink(const QString &link)
{
    return m_root->openDayLink(link);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    navigation().setWidth(event->size().width());
}

void MainWindow::publishActions()
{
    if (CalendarActionsPublisher *publisher = CalendarActionsPublisher::of(this))
        publisher->publish(m_root->actions());
}
