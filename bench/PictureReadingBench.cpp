// Reading a large picture file for the event finder, from the pick to the end of the search:
//   a 100-megapixel PNG (10000 x 10000, RGB) and a 400-megapixel one (20000 x 20000, RGB),
//   each of one blank colour, so the file is small and the decoder does all the work.
// Each reports the time until the search ended and the longest time the main thread went
// without turning its event loop; a run that stalls the main thread for more than 100 ms
// fails. Recognition is a stand-in that finds no text, so the search ends as soon as the
// picture is read.

#include "ImageEventsModel.h"
#include "StallTicker.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <array>

namespace {

constexpr double kMaxStallMs = 100;

void appendChunk(QFile &file, const char *type, const QByteArray &data)
{
    std::array<char, 4> length{};
    qToBigEndian(quint32(data.size()), length.data());
    file.write(length.data(), 4);
    const QByteArray body = QByteArray(type, 4) + data;
    file.write(body);
    std::array<char, 4> crc{};
    qToBigEndian(quint32(::crc32_z(0, reinterpret_cast<const Bytef *>(body.constData()),
                                   std::size_t(body.size()))),
                 crc.data());
    file.write(crc.data(), 4);
}

// A blank RGB PNG of `side` × `side` pixels, compressed row by row so that it is never held
// whole.
bool writeBlankPng(const QString &path, int side)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian(quint32(side), header.data());
    qToBigEndian(quint32(side), header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    appendChunk(file, "IHDR", header);

    z_stream stream{};
    deflateInit(&stream, 1);
    // The first row is grey (filter type 0); each row after it repeats the one above (filter
    // type 2, "up", with zero differences).
    QByteArray first(1 + 3 * qsizetype(side), char(0xf0));
    first[0] = 0;
    QByteArray up(first.size(), '\0');
    up[0] = 2;
    QByteArray packed(1 << 20, '\0');
    for (int y = 0; y <= side; ++y) {
        const bool last = y == side;
        QByteArray &row = y == 0 ? first : up;
        stream.next_in = reinterpret_cast<Bytef *>(row.data());
        stream.avail_in = last ? 0 : uInt(row.size());
        do {
            stream.next_out = reinterpret_cast<Bytef *>(packed.data());
            stream.avail_out = uInt(packed.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            const qsizetype produced = packed.size() - qsizetype(stream.avail_out);
            if (produced > 0)
                appendChunk(file, "IDAT", packed.left(produced));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    appendChunk(file, "IEND", {});
    return file.error() == QFile::NoError;
}

ImageEventsModel::Services findsNoText()
{
    ImageEventsModel::Services services;
    services.recognize = [](const QImage &, int, const QStringList &) {
        return TextRecognizer::Result{};
    };
    services.readSettings = [] {};
    services.languages = [] { return QStringList{QStringLiteral("eng")}; };
    return services;
}

void readPicture(benchmark::State &state)
{
    const int side = int(state.range(0));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.png"));
    if (!writeBlankPng(path, side)) {
        state.SkipWithError("could not write the picture");
        return;
    }
    bench::StallTicker stalls;
    double searchMs = 0;
    QSize read;
    for (auto _ : state) {
        ImageEventsModel model(findsNoText());
        QEventLoop loop;
        QObject::connect(&model, &ImageEventsModel::workChanged, &loop, [&] {
            if (!model.isWorking())
                loop.quit();
        });
        QElapsedTimer search;
        search.start();
        stalls.start();
        model.usePictureFile(path);
        stalls.note();
        loop.exec();
        stalls.stop();
        searchMs = std::max(searchMs, double(search.elapsed()));
        read = model.image() ? model.image()->bitmap.size() : QSize();
    }
    state.counters["search_ms"] = searchMs;
    state.counters["longest_main_thread_stall_ms"] = stalls.longestMs();
    state.counters["read_width"] = read.width();
    if (stalls.longestMs() > kMaxStallMs)
        state.SkipWithError("the main thread stalled for more than 100 ms");
}
BENCHMARK(readPicture)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
