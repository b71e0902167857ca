#include "CalendarActions.h"

#include <QWidget>

CalendarActionsPublisher::CalendarActionsPublisher(QWidget *window)
    : QObject(window)
{
    setObjectName(QStringLiteral("calendarActions"));
}

CalendarActionsPublisher *CalendarActionsPublisher::of(const QWidget *widget)
{
    if (widget == nullptr)
        return nullptr;
    // Only the window's own publisher: a dialog or nested window inside it publishes for
    // itself or not at all.
    return widget->window()->findChild<CalendarActionsPublisher *>(QString(),
                                                                   Qt::FindDirectChildrenOnly);
}

void CalendarActionsPublisher::publish(CalendarActions actions)
{
    m_actions = std::move(actions);
    Q_EMIT changed();
}

void CalendarActionsPublisher::withdraw()
{
    if (!m_actions)
        return;
    m_actions.reset();
    Q_EMIT changed();
}
