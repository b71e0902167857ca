/*
 * Joins a canvas to the store and the stored settings, and passes the canvas's signals on as its
 * own. Events are pulled: the canvas calls the provider for a day, and a changed store revision
 * makes it reload. The anchor travels both ways, and m_anchor, updated before the day is passed
 * on, keeps a day already held from being announced again.
 */
#include "TimeGridView.h"

#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "TimeGridCanvas.h"
#include "TimeGridSettings.h"
#include "UI/LoadingIndicator.h"

#include <QPointer>
#include <QVBoxLayout>

TimeGridView::TimeGridView(const TimeGridSpan &span, const QDateTime &anchor, CalendarStore &store,
                           ViewClock clock, QWidget *parent)
    : ModeView(parent)
    , m_store(store)
    , m_anchor(anchor)
{
    const TimeGridSettings::Values settings = TimeGridSettings::read(UserDefaults::standard());
    m_canvas = new TimeGridCanvas(span, anchor, TimeGridSettings::hourHeight(settings),
                                  TimeGridSettings::fitHours(settings), std::move(clock), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_canvas);
    setFocusProxy(m_canvas);
    // The view reports itself focused while its canvas is: it reads as the grid, too.
    setAccessibleName(m_canvas->accessibleName());

    // The provider holds a guarded pointer, so a call after the store is destroyed gives an empty
    // list.
    const QPointer<CalendarStore> source(&store);
    m_canvas->setEventsProvider([source](const QDateTime &day) {
        return source ? source->events(day) : QList<CalEvent>();
    });
    connect(m_canvas, &TimeGridCanvas::activated, this, &ModeView::eventSelected);
    connect(m_canvas, &TimeGridCanvas::daySelected, this, &ModeView::daySelected);
    connect(m_canvas, &TimeGridCanvas::createRequested, this, &TimeGridView::createRequested);
    connect(m_canvas, &TimeGridCanvas::anchorChanged, this, &TimeGridView::canvasReported);
    connect(m_canvas, &TimeGridCanvas::hourHeightChosen, this, [](double height) {
        // The height is written before the signal goes out, because applySettings, connected to
        // that signal, reads it back from the defaults.
        UserDefaults::standard().setDouble(TimeGridSettings::kHourHeightKey, height);
        Q_EMIT TimeGridSettings::Notifier::instance().changed();
    });
    m_canvas->setRevision(store.revision());
    connect(&store, &CalendarStore::revisionChanged, this, &TimeGridView::storeChanged);
    // The days are read again at the revision that ends the load.
    m_loading = new LoadingIndicator(LoadingIndicator::Backdrop::Veil, this);
    m_loading->setActive(store.isLoading());
    connect(&store, &CalendarStore::loadingChanged, this,
            [this] { m_loading->setActive(m_store.isLoading()); });
    connect(&TimeGridSettings::Notifier::instance(), &TimeGridSettings::Notifier::changed, this,
            &TimeGridView::applySettings);
}

TimeGridView::~TimeGridView() = default;

void TimeGridView::setAnchor(const QDateTime &anchor)
{
    if (!anchor.isValid())
        return;
    // Stored before the canvas moves, so that a report of this same day finds it equal in
    // canvasReported and emits nothing.
    m_anchor = anchor;
    m_canvas->setAnchor(anchor);
}

void TimeGridView::applySettings()
{
    const TimeGridSettings::Values settings = TimeGridSettings::read(UserDefaults::standard());
    m_canvas->setFitHours(TimeGridSettings::fitHours(settings));
    // When the settings yield no height the canvas keeps its current one, while fitHours is handed
    // on either way.
    if (const std::optional<double> height = TimeGridSettings::hourHeight(settings))
        m_canvas->setHourHeight(*height);
}

void TimeGridView::storeChanged()
{
    // A signal that finds both revisions equal causes no reload.
    if (m_store.revision() == m_canvas->revision())
        return;
    m_canvas->setRevision(m_store.revision());
    m_canvas->reloadData();
}

void TimeGridView::canvasReported(const QDateTime &day)
{
    if (m_anchor == day)
        return;
    m_anchor = day;
    Q_EMIT anchorChanged(day);
}
