#include "MainWindow.h"

#include "AgendaView.h"
#include "UI/DateTexts.h"

MainWindow::MainWindow(CalendarStore &store, const QDateTime &anchor, ViewClock clock,
                       QWidget *parent)
    : QMainWindow(parent),
      m_anchor(anchor.date().startOfDay()),
      m_agenda(new AgendaView(store, m_anchor, std::move(clock), this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setCentralWidget(m_agenda);
    resize(m_agenda->sizeHint());
    connect(m_agenda, &AgendaView::anchorChanged, this, &MainWindow::setAnchor);
    setAnchor(m_anchor);
}

void MainWindow::showDay(const QDateTime &day)
{
    setAnchor(day.date().startOfDay());
    m_agenda->setAnchor(m_anchor);
}

void MainWindow::setAnchor(const QDateTime &anchor)
{
    m_anchor = anchor;
    // The month and year of the anchor ("March 2026").
    setWindowTitle(DateTexts::monthAndYear(m_anchor));
}
