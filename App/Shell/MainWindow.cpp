#include "MainWindow.h"

#include "CalendarActions.h"
#include "CalendarCommands.h"
#include "CalendarStore.h"
#include "CorvaneUpdater.h"
#include "Defaults/UserDefaults.h"
#include "WindowToolbar.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

namespace {

// Wide enough for the toolbar's picker and four weeks of readable days.
constexpr QSize kDefaultSize(1100, 760);

// `value` moved into [low, high - length], and onto `low` when it is longer than that.
int clampedStart(int value, int length, int low, int high)
{
    return std::max(low, std::min(value, high - length));
}

} // namespace

MainWindow::MainWindow(CalendarStore &store, MainWindowOptions options, QWidget *parent)
    : QMainWindow(parent)
    , m_defaults(options.root.navigation.defaults)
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
    restoreSavedGeometry();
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

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        defaults().setData(QString::fromLatin1(kGeometryKey), saveGeometry());
}

void MainWindow::restoreSavedGeometry()
{
    const std::optional<QByteArray> saved = defaults().data(QString::fromLatin1(kGeometryKey));
    if (!saved || !restoreGeometry(*saved))
        return;
    // Qt brings back a window that lies wholly off its screen, but neither one larger than the
    // screen nor one half off it; the saved screen may be gone, too.
    const QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize size = this->size().boundedTo(available.size());
    // By its frame's corner, as Qt placed it (a window not yet shown has no frame yet).
    const QPoint corner(clampedStart(x(), size.width(), available.left(), available.right() + 1),
                        clampedStart(y(), size.height(), available.top(), available.bottom() + 1));
    if (size != this->size())
        resize(size);
    if (corner != pos())
        move(corner);
}

UserDefaults &MainWindow::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

void MainWindow::publishActions()
{
    if (CalendarActionsPublisher *publisher = CalendarActionsPublisher::of(this))
        publisher->publish(m_root->actions());
}
