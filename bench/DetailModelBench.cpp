// The event detail's model on the demo database, as the detail sheet runs it:
//   the copies of a display event merged from 4 copies, and the record built from them;
//   a refresh after the database changed (the copies re-read, re-merged, the record rebuilt;
//   the share file is left alone, since its record did not change);
//   the record of an invitation with 2,000 attendees.

#include "CalendarStore.h"
#include "Detail/EventCopies.h"
#include "Detail/EventDetailInfo.h"
#include "Detail/EventDetailModel.h"
#include "Detail/ShareFolder.h"
#include "WarmStore.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

// A display event of the months around today that stands for `copies` database events.
std::optional<CalEvent> eventWithCopies(CalendarStore &store, qint64 copies)
{
    for (const auto &[day, events] : store.days(bench::monthStart(-1), bench::monthStart(2))) {
        for (const CalEvent &event : events) {
            if (event.copies == copies && event.duplicateIDs.size() + 1 == copies)
                return event;
        }
    }
    return std::nullopt;
}

bench::WarmStore &warmStore()
{
    static bench::WarmStore store;
    return store;
}

void CopiesAndRecord(benchmark::State &state)
{
    CalendarStore &store = *warmStore().store;
    const std::optional<CalEvent> event = eventWithCopies(store, 4);
    if (!event) {
        state.SkipWithError("no event with 4 copies in the demo database");
        return;
    }
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QLocale locale;
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<caldb::Event> held = copies(store, *event);
        found = held.size();
        benchmark::DoNotOptimize(EventDetailInfo::build(held, store.mirrors(), zone, locale));
    }
    state.counters["copies"] = double(found);
}
BENCHMARK(CopiesAndRecord)->Unit(benchmark::kMicrosecond);

void RefreshAfterChange(benchmark::State &state)
{
    CalendarStore &store = *warmStore().store;
    const std::optional<CalEvent> event = eventWithCopies(store, 4);
    if (!event) {
        state.SkipWithError("no event with 4 copies in the demo database");
        return;
    }
    QTemporaryDir shareRoot;
    ShareFolder share(shareRoot.filePath(QStringLiteral("share")));
    EventDetailModel model(share);
    model.load(*event, store);
    for (auto _ : state) {
        state.PauseTiming();
        store.invalidate(); // as the database's change notification does
        state.ResumeTiming();
        model.refresh();
    }
    state.counters["copies"] = double(model.copies().size());
}
BENCHMARK(RefreshAfterChange)->Unit(benchmark::kMicrosecond);

void InvitationRecord(benchmark::State &state)
{
    auto source = std::make_shared<caldb::Source>();
    source->title = QStringLiteral("Work");
    auto calendar = std::make_shared<caldb::Calendar>();
    calendar->calendarIdentifier = QStringLiteral("work/main");
    calendar->title = QStringLiteral("Main");
    calendar->source = source;
    QSharedDataPointer<caldb::EventData> data(new caldb::EventData);
    data->eventIdentifier = QStringLiteral("work/main/allhands.ics");
    data->externalIdentifier = QStringLiteral("allhands");
    data->title = QStringLiteral("All hands");
    data->startDate = QDateTime::currentDateTimeUtc();
    data->endDate = data->startDate.addSecs(3600);
    data->calendar = calendar;
    data->organizer = caldb::Participant{QStringLiteral("Chief"),
                                         QUrl(QStringLiteral("mailto:chief@example.com")),
                                         caldb::ParticipantStatus::Accepted};
    for (int i = 0; i < state.range(0); ++i) {
        caldb::Participant attendee;
        attendee.name = QStringLiteral("Person %1").arg(i);
        attendee.url = QUrl(QStringLiteral("mailto:person%1@example.com").arg(i));
        attendee.participantStatus = caldb::ParticipantStatus(i % 5);
        attendee.isCurrentUser = i == state.range(0) / 2;
        data->attendees.append(attendee);
    }
    const QList<caldb::Event> copies{caldb::Event(data)};
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QLocale locale;
    for (auto _ : state)
        benchmark::DoNotOptimize(EventDetailInfo::build(copies, {}, zone, locale));
}
BENCHMARK(InvitationRecord)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace
