#pragma once

// The day, three-day, work-week and week modes as the window shows them: the canvas on the
// store's events, with the time grid's stored settings.
//
// The window owns the anchor and moves it with setAnchor() (Today, Previous, Next, a day
// link); the grid scrolls there. As the user scrolls or pages, the grid reports the first day
// of the page shown with anchorChanged(); the canvas sees to it that a late report never
// overrides the window's own move. A change of the store's
// revision reloads the days; a written setting (the settings form, a pinch) takes effect at
// once. While the store still reads the database the grid lies under a loading indicator, so
// its days do not pass for days without events. Main thread only.

#include "TimeGridSpan.h"
#include "UI/ModeView.h"
#include "UI/ViewClock.h"

#include <QDateTime>

class CalendarStore;
class LoadingIndicator;
class TimeGridCanvas;

class TimeGridView : public ModeView {
    Q_OBJECT

public:
    // `store` must outlive the view.
    TimeGridView(const TimeGridSpan &span, const QDateTime &anchor, CalendarStore &store,
                 ViewClock clock = systemClock(), QWidget *parent = nullptr);
    ~TimeGridView() override;

    [[nodiscard]] QDateTime anchor() const override { return m_anchor; }
    // A new anchor from outside; the grid scrolls to it. Its own report coming back is no move.
    void setAnchor(const QDateTime &anchor) override;
    // Reads the stored settings again and hands them to the canvas.
    void applySettings();

    [[nodiscard]] TimeGridCanvas *canvas() const { return m_canvas; }

Q_SIGNALS:
    // A drag to create ended on this range.
    void createRequested(const QDateTime &start, const QDateTime &end);

private:
    void canvasReported(const QDateTime &day);
    void storeChanged();

    CalendarStore &m_store;
    TimeGridCanvas *m_canvas = nullptr;
    LoadingIndicator *m_loading = nullptr;
    QDateTime m_anchor;
};
