#include "EventKitPresenter.h"

// Nothing can be presented yet: there are no dialogs to present.

EventKitPresenter::EventKitPresenter(QWidget *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
}

EventKitPresenter::~EventKitPresenter() = default;

QDialog *EventKitPresenter::edit(const caldb::Event &, caldb::EventStore &,
                                 std::function<void(ekui::EditAction)>)
{
    return nullptr;
}

QDialog *EventKitPresenter::show(const caldb::Event &, caldb::EventStore &,
                                 std::function<void(ekui::ViewAction)>)
{
    return nullptr;
}
