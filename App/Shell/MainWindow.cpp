#include "MainWindow.h"

#include "AgendaView.h"
#include "UI/DateTexts.h"

MainWindow::MainWindow(CalendarStore &store, const QDateTime &anchor, ViewClock clock,
                       QWidget *parent)
    : QMainWindow(parent)
    , m_agenda(new AgendaView(store, anchor, std::move(clock), this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setCentralWidget(m_agenda);
    resize(m_agenda->sizeHint());
    connect(m_agenda, &AgendaView::anchorChanged, this, &MainWindow::updateTitle);
    updateTitle();
}

QDateTime MainWindow::anchor() const
{
    return m_agenda->anchor();
}

void MainWindow::showDay(const QDateTime &day)
{
    m_agenda->setAnchor(day);
    updateTitle();
}

void MainWindow::updateTitle()
{
    // The month and year of the day the view is anchored to ("March 2026").
    setWindowTitle(DateTexts::monthAndYear(anchor()));
}
