// The widget gallery's "all" page on the scale-25 demo database, once the store has read its
// files and found its mirror groups (as in the application):
// - building the gallery and its first paint, which fetches the fifteen days and renders every
//   tile;
// - its repaint after the store changed: once with the events as they were (the store
//   invalidated; the tiles keep their images), once with other events (the mirror groups
//   dropped or restored, so copies merge differently and every tile renders again).

#include "CalendarStore.h"
#include "WarmStoreWithoutWeather.h"
#include "WidgetGalleryView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr QSize kWindowSize(440, 1400);

bench::WarmStoreWithoutWeather &warm()
{
    return bench::warmStoreWithoutWeather();
}

// Paints the gallery as the screen would.
void paint(WidgetGalleryView &view, QImage &target)
{
    QPainter painter(&target);
    view.viewport()->render(&painter);
}

std::unique_ptr<WidgetGalleryView> openGallery(CalendarStore &store)
{
    auto view = std::make_unique<WidgetGalleryView>(store);
    view->resize(kWindowSize);
    return view;
}

void AllPageFirstPaint(benchmark::State &state)
{
    CalendarStore &store = *warm().store;
    QImage target(kWindowSize, QImage::Format_ARGB32_Premultiplied);
    qsizetype events = 0;
    for (auto _ : state) {
        auto view = openGallery(store);
        paint(*view, target);
        state.PauseTiming();
        events = view->events(WidgetGalleryTile::Events::gallery).size();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["events"] = double(events);
}
BENCHMARK(AllPageFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void AllPageRepaintAfterInvalidation(benchmark::State &state)
{
    CalendarStore &store = *warm().store;
    QImage target(kWindowSize, QImage::Format_ARGB32_Premultiplied);
    const auto view = openGallery(store);
    paint(*view, target);
    for (auto _ : state) {
        store.invalidate();
        paint(*view, target);
    }
    state.counters["renders"] = double(view->tiles().first()->renderCount());
}
BENCHMARK(AllPageRepaintAfterInvalidation)->Unit(benchmark::kMillisecond)->UseRealTime();

void AllPageRepaintAfterOtherEvents(benchmark::State &state)
{
    CalendarStore &store = *warm().store;
    const CalendarMirrors found = store.mirrors();
    QImage target(kWindowSize, QImage::Format_ARGB32_Premultiplied);
    const auto view = openGallery(store);
    paint(*view, target);
    bool merged = true;
    for (auto _ : state) {
        merged = !merged;
        store.setMirrors(merged ? found : CalendarMirrors());
        paint(*view, target);
    }
    store.setMirrors(found);
    state.counters["renders"] = double(view->tiles().first()->renderCount());
    state.counters["events"] = double(view->events(WidgetGalleryTile::Events::gallery).size());
}
BENCHMARK(AllPageRepaintAfterOtherEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
