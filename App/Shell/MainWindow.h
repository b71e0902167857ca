#pragma once

// One window of the application. Every window shows the one calendar store; each keeps its own
// place in time. Until the window's full content arrives it shows the agenda.

#include "UI/ViewClock.h"

#include <QDateTime>
#include <QMainWindow>

class AgendaView;
class CalendarStore;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `store` must outlive the window.
    MainWindow(CalendarStore &store, const QDateTime &anchor, ViewClock clock = systemClock(),
               QWidget *parent = nullptr);

    // The day the window's view is anchored to; the view writes it back as the user scrolls.
    [[nodiscard]] QDateTime anchor() const { return m_anchor; }
    // Brings the day into view (a day link, a day picked elsewhere).
    void showDay(const QDateTime &day);

private:
    void setAnchor(const QDateTime &anchor);

    QDateTime m_anchor;
    AgendaView *m_agenda = nullptr;
};
