#pragma once

// The main thread's longest stall: a timer due every 5 ms notes the longest gap between its
// turns, and note() counts one more gap where the caller knows a turn ended (after a call that
// may have blocked). Main thread only.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace bench {

class StallTicker {
public:
    StallTicker()
    {
        m_ticker.setInterval(5);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { note(); });
    }

    void start()
    {
        m_sinceTick.start();
        m_ticker.start();
    }
    void note() { m_longestMs = std::max(m_longestMs, double(m_sinceTick.restart())); }
    void stop()
    {
        note();
        m_ticker.stop();
    }
    // The longest gap so far, over every start and stop, in milliseconds.
    [[nodiscard]] double longestMs() const { return m_longestMs; }

private:
    QElapsedTimer m_sinceTick;
    QTimer m_ticker;
    double m_longestMs = 0;
};

} // namespace bench
