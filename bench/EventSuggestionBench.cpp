// The event finder's suggestions: twelve drafts of the kind the language model returns for a
// busy flyer or mail (timed and all-day events, named zones, a stale year, placeholder words,
// capitals and a duplicate), turned into suggestions as one search does. The first call of a
// run also reads the zones it names from the time-zone database.

#include "EventSuggestion.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

EventDraft draft(const QString &title, const QString &startDate,
                 const std::optional<QString> &startTime = std::nullopt,
                 const std::optional<QString> &endTime = std::nullopt)
{
    EventDraft made;
    made.title = title;
    made.startDate = startDate;
    made.startTime = startTime;
    made.endTime = endTime;
    return made;
}

QList<EventDraft> twelveDrafts()
{
    QList<EventDraft> drafts{
        draft("SPRING FAIR 2026", "2026-04-18", "10:00 am", "4:00 pm"),
        draft("Opening concert", "2025-04-18", "7pm", "9:30pm"),
        draft("Farmers' market", "2026-04-19"),
        draft("Team sync", "2026-04-20", "09:00", "09:30"),
        draft("Webinar: Planning your garden", "2026-04-21", "18:00", "19:00"),
        draft("Dentist", "2026-04-22", "14:15"),
        draft("Late show", "2026-04-23", "22:00", "01:00"),
        draft("Workshop week", "2026-04-27"),
        draft("Book club", "2026-04-28", "19:30:00", "21:00"),
        draft("Yoga in the park", "2026-04-29", "7", "8"),
        draft("yoga in the park", "2026-04-29", "07:00", "08:00"),
        draft("Flight to Tokyo", "2026-05-02T11:05", "11:05 a.m.", "3:40 p.m."),
    };
    drafts[1].location = QStringLiteral("  City Hall, Main Street \n");
    drafts[1].notes = QStringLiteral("n/a");
    drafts[3].timeZone = QStringLiteral("PT");
    drafts[4].timeZone = QStringLiteral("Europe/Berlin");
    drafts[4].location = QStringLiteral("https://meet.example.com/abc-defg-hij");
    drafts[6].location = QStringLiteral("None");
    drafts[7].endDate = QStringLiteral("2026-05-01");
    drafts[11].endDate = QStringLiteral("2026-05-03");
    drafts[11].timeZone = QStringLiteral("JST");
    drafts[11].notes = QStringLiteral("Seat 32A. Boarding closes 20 minutes before departure.");
    return drafts;
}

const QString kSourceText = QStringLiteral(
    "SPRING FAIR 2026\nSat, April 18, 10 am - 4 pm\nOpening concert Sat 7pm, City Hall\n"
    "Farmers' market Sunday\nTeam sync Mon 9:00 PT\nWebinar Tue 18:00 CET\n");

void suggestionsFromTwelveDrafts(benchmark::State &state)
{
    const QList<EventDraft> drafts = twelveDrafts();
    const QTimeZone zone("America/New_York");
    const QDateTime now(QDate(2026, 4, 15), QTime(9, 0), zone);
    qsizetype kept = 0;
    for (auto _ : state) {
        const QList<EventSuggestion> suggestions =
            EventSuggestion::suggestions(drafts, now, zone, kSourceText);
        benchmark::DoNotOptimize(suggestions.constData());
        kept = suggestions.size();
    }
    state.counters["suggestions"] = double(kept); // 11: one duplicate dropped
}
BENCHMARK(suggestionsFromTwelveDrafts)->Unit(benchmark::kMicrosecond);

} // namespace
