// The event finder's sheet showing what a model answer with very long texts became: one draft,
// and twelve, each with a 700,000-character title, place and notes, searched from a pasted
// text by the real model of the sheet (drafts become suggestions on its worker, as in the
// application), then the results page built and the whole sheet painted.
// Each reports the time from the search to the painted page and the longest time the main
// thread went without turning its event loop; a run that stalls the main thread for more than
// 100 ms fails. The language model is a stand-in that answers at once.

#include "Bundle/Bundle.h"
#include "CalendarStore.h"
#include "Defaults/UserDefaults.h"
#include "ImageEventsView.h"
#include "StallTicker.h"
#include "WarmStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

constexpr double kMaxStallMs = 100;
constexpr qsizetype kLongCharacters = 700'000;

// `words` repeated up to `length` characters.
QString longText(const QString &words, qsizetype length)
{
    return words.repeated(length / words.size() + 1).left(length);
}

QList<EventDraft> longDrafts(int count)
{
    QList<EventDraft> drafts;
    for (int i = 0; i < count; ++i) {
        EventDraft draft;
        draft.title = longText(QStringLiteral("Spring Fair %1 ").arg(i), kLongCharacters);
        draft.startDate = QStringLiteral("2026-05-%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        draft.startTime = QStringLiteral("10:00");
        draft.location = longText(QStringLiteral("Market Square, "), kLongCharacters);
        draft.notes = longText(QStringLiteral("Bring a friend.\n"), kLongCharacters);
        drafts.append(draft);
    }
    return drafts;
}

ImageEventsModel::Services answers(const QList<EventDraft> &drafts)
{
    ImageEventsModel::Services services;
    services.status = [] {
        return AppleIntelligence::Status{AppleIntelligence::Status::Availability::available, {}};
    };
    services.events = [drafts](const QString &, const QString &, std::stop_token) {
        return OnDeviceModel::Result{drafts, std::nullopt, false};
    };
    services.readSettings = [] {};
    services.now = [] { return QDateTime(QDate(2026, 4, 20), QTime(9, 0)); };
    services.zone = [] { return QTimeZone("Europe/Berlin"); };
    services.languages = [] { return QStringList{QStringLiteral("eng")}; };
    return services;
}

ImageEventsView::Services sheetServices(const QList<EventDraft> &drafts)
{
    ImageEventsView::Services services;
    services.engine = answers(drafts);
    services.findScanners = [](QObject *, std::function<void(bool)> found) { found(false); };
    services.prewarm = [] {};
    return services;
}

// A database with one calendar that takes new events, and a store over it with private
// settings.
struct OneCalendar {
    QTemporaryDir root;
    QTemporaryDir settingsDir;
    ScopedStandardUserDefaults defaults{settingsDir.filePath(QStringLiteral("defaults.ini"))};
    ScopedMainBundle bundle{{{QString::fromLatin1(BundleKey::kKeychainGroup), QString()}}};
    std::unique_ptr<CalendarStore> store;

    OneCalendar()
    {
        const QString folder = root.filePath(QStringLiteral("local/calendar"));
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("meeting.ics")));
        if (file.open(QIODevice::WriteOnly)) {
            file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n"
                       "BEGIN:VEVENT\r\nUID:meeting-bench\r\nSUMMARY:Meeting\r\n"
                       "DTSTART:20260310T140000Z\r\nDTEND:20260310T150000Z\r\n"
                       "END:VEVENT\r\nEND:VCALENDAR\r\n");
        }
        file.close();
        store = bench::loadedStore(root.path(), defaults.defaults());
    }
};

void showLongSuggestions(benchmark::State &state)
{
    const QList<EventDraft> drafts = longDrafts(int(state.range(0)));
    OneCalendar database;
    bench::StallTicker stalls;
    double shownMs = 0;
    qsizetype suggestions = 0;
    qsizetype longestTitle = 0;
    qsizetype longestShownTitle = 0;
    for (auto _ : state) {
        ImageEventsView view(*database.store, {}, nullptr, sheetServices(drafts));
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        QEventLoop settle;
        QTimer::singleShot(0, &settle, &QEventLoop::quit);
        settle.exec();

        QEventLoop loop;
        QObject::connect(&view.model(), &ImageEventsModel::workChanged, &loop, [&] {
            if (!view.model().isWorking())
                loop.quit();
        });
        QElapsedTimer shown;
        shown.start();
        stalls.start();
        view.model().use(QStringLiteral("Spring Fair on May 1 at 10, Market Square"));
        stalls.note();
        loop.exec();
        stalls.note();
        // The results page as the window paints it.
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
        stalls.stop();
        shownMs = std::max(shownMs, double(shown.elapsed()));

        suggestions = view.model().suggestions().size();
        for (const EventSuggestion &suggestion : view.model().suggestions())
            longestTitle = std::max(longestTitle, suggestion.title.size());
        for (const QLabel *label : view.findChildren<QLabel *>(QStringLiteral("suggestionTitle")))
            longestShownTitle = std::max(longestShownTitle, label->text().size());
    }
    state.counters["shown_ms"] = shownMs;
    state.counters["longest_main_thread_stall_ms"] = stalls.longestMs();
    state.counters["suggestions"] = double(suggestions);
    state.counters["title_chars"] = double(longestTitle);
    state.counters["shown_title_chars"] = double(longestShownTitle);
    if (suggestions != drafts.size())
        state.SkipWithError("not every draft became a suggestion");
    else if (stalls.longestMs() > kMaxStallMs)
        // A failed run shows no counters: the message carries the stall.
        state.SkipWithError(QStringLiteral("the main thread stalled for %1 ms, more than 100 ms")
                                .arg(stalls.longestMs())
                                .toStdString()
                                .c_str());
}
BENCHMARK(showLongSuggestions)->Arg(1)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
