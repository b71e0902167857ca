#pragma once

// The request to reload the widgets' timelines. There is no widget host on Linux, so the
// request goes nowhere but here: it is counted and announced, which lets a widget process
// (or a test) follow it. Confined to the main thread.

#include <QObject>

class WidgetCenter : public QObject {
    Q_OBJECT

public:
    [[nodiscard]] static WidgetCenter &shared();

    // Asks every widget to build its timeline again.
    void reloadAllTimelines();

    // How many reloads have been asked for since the process started.
    [[nodiscard]] quint64 reloadCount() const { return m_reloadCount; }

Q_SIGNALS:
    void allTimelinesReloadRequested();

private:
    WidgetCenter() = default;

    quint64 m_reloadCount = 0;
};
