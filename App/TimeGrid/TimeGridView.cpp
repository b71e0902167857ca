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
    : QWidget(parent)
    , m_store(store)
    , m_anchor(anchor)
    , m_installed(anchor)
{
    const TimeGridSettings::Values settings = TimeGridSettings::read(UserDefaults::standard());
    m_canvas = new TimeGridCanvas(span, anchor, TimeGridSettings::hourHeight(settings),
                                  TimeGridSettings::fitHours(settings), std::move(clock), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_canvas);
    setFocusProxy(m_canvas);

    const QPointer<CalendarStore> source(&store);
    m_canvas->setEventsProvider([source](const QDateTime &day) {
        return source ? source->events(day) : QList<CalEvent>();
    });
    m_canvas->setOnSelect([this](const CalEvent &event) { Q_EMIT eventSelected(event); });
    m_canvas->setOnCreate([this](const QDateTime &start, const QDateTime &end) {
        Q_EMIT createRequested(start, end);
    });
    m_canvas->setOnSelectDay([this](const QDateTime &day) { Q_EMIT daySelected(day); });
    m_canvas->setOnAnchorChange([this](const QDateTime &day) { canvasReported(day); });
    m_canvas->setOnHourHeightChange([](double height) {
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
    m_anchor = anchor;
    m_installed = anchor;
    m_canvas->setAnchor(anchor);
}

void TimeGridView::applySettings()
{
    const TimeGridSettings::Values settings = TimeGridSettings::read(UserDefaults::standard());
    m_canvas->setFitHours(TimeGridSettings::fitHours(settings));
    if (const std::optional<double> height = TimeGridSettings::hourHeight(settings))
        m_canvas->setHourHeight(*height);
}

void TimeGridView::storeChanged()
{
    if (m_store.revision() == m_canvas->revision())
        return;
    m_canvas->setRevision(m_store.revision());
    m_canvas->reloadData();
}

// A report that comes after the anchor was moved from outside loses, unless that move was an
// earlier report of the grid itself.
void TimeGridView::canvasReported(const QDateTime &day)
{
    if (m_anchor != m_installed && m_reported != m_anchor)
        return;
    if (m_anchor == day)
        return;
    m_reported = day;
    m_anchor = day;
    Q_EMIT anchorChanged(day);
}
