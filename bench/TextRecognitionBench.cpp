// Reading the text of a photographed poster, 12 megapixels (4000 x 3000): a title, a date
// line, a place and a paragraph of small print, on paper with a light shading. Recognition
// runs on the benchmark's thread; the "cores" counter is the process's processor time over the
// wall time, which stays near 1 when recognition keeps to one core.
//
// The second benchmark reads the same poster first scaled to a given number of megapixels: it
// shows what reading time a scaling limit buys and whether the small print survives it
// ("partsRead" counts the title, date, place and small print that came back word for word). The
// third reads a 48-megapixel poster, which is scaled down before recognition.

#include "TextRecognizer.h"

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>

namespace {

constexpr QSize kPosterSize(4000, 3000);
const QString kTitle = QStringLiteral("Spring Fair");
const QString kDate = QStringLiteral("March 7, 7pm");
const QString kPlace = QStringLiteral("Town Hall");
const QString kSmallPrint =
    QStringLiteral("Tickets at the door. Children under twelve free. Bring your own cup and "
                   "enjoy local music, food and crafts all evening.");

void drawLine(QPainter &painter, const QRect &box, int pixelSize, bool bold, const QString &text,
              int flags = Qt::AlignHCenter | Qt::AlignVCenter)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    painter.setFont(font);
    painter.drawText(box, flags, text);
}

// The poster drawn at `size`; every measure scales with its width.
QImage poster(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    const double unit = size.width() / 4000.0;
    const auto scaled = [unit](int value) { return int(std::lround(value * unit)); };
    QPainter painter(&image);
    QLinearGradient paper(0, 0, size.width(), size.height());
    paper.setColorAt(0, QColor(252, 248, 236));
    paper.setColorAt(1, QColor(222, 214, 196));
    painter.fillRect(image.rect(), paper);
    painter.setPen(QColor(30, 30, 40));
    drawLine(painter, QRect(0, scaled(300), size.width(), scaled(400)), scaled(260), true, kTitle);
    drawLine(painter, QRect(0, scaled(900), size.width(), scaled(300)), scaled(160), false, kDate);
    drawLine(painter, QRect(0, scaled(1300), size.width(), scaled(300)), scaled(160), false,
             kPlace);
    drawLine(painter, QRect(scaled(300), scaled(2400), scaled(3400), scaled(400)), scaled(44),
             false, kSmallPrint, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
    return image;
}

// How many of the poster's four parts came back word for word.
int partsRead(const QString &text)
{
    const QString flat = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    int read = 0;
    for (const QString &part : {kTitle, kDate, kPlace, kSmallPrint})
        read += flat.contains(part) ? 1 : 0;
    return read;
}

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void readPoster(benchmark::State &state, const QImage &image)
{
    QString text;
    double processor = 0;
    double wall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double processorBefore = processorSeconds();
        const TextRecognizer::Result result = TextRecognizer::text(image, 1);
        processor += processorSeconds() - processorBefore;
        wall += clock.nsecsElapsed() / 1e9;
        if (result.failure) {
            state.SkipWithError(result.failure->toStdString().c_str());
            return;
        }
        text = result.text;
    }
    state.counters["partsRead"] = partsRead(text);
    state.counters["cores"] = wall > 0 ? processor / wall : 0;
    state.counters["megapixels"] = double(image.width()) * image.height() / 1e6;
}

void BM_ReadPoster12Megapixels(benchmark::State &state)
{
    static const QImage image = poster(kPosterSize);
    readPoster(state, image);
}
BENCHMARK(BM_ReadPoster12Megapixels)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadPosterScaledTo(benchmark::State &state)
{
    static const QImage full = poster(kPosterSize);
    const double factor = std::sqrt(double(state.range(0)) / 12.0);
    readPoster(state,
               full.scaled(full.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
BENCHMARK(BM_ReadPosterScaledTo)
    ->Arg(8)
    ->Arg(6)
    ->Arg(4)
    ->Arg(3)
    ->Arg(2)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReadPoster48Megapixels(benchmark::State &state)
{
    static const QImage image = poster(kPosterSize * 2);
    readPoster(state, image);
}
BENCHMARK(BM_ReadPoster48Megapixels)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
