#pragma once

// Picture files made to catch a reader out: a FIFO and a text that are named as pictures, a
// cut-off PNG, a small PNG that claims far more pixels than fit in memory, and a file past
// the size a picture may have. None of them can be read; none may make the reader wait.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace crafted_pictures {

struct Case {
    const char *name;
    QString path;
};

inline QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian(quint32(::crc32_z(0, reinterpret_cast<const Bytef *>(body.constData()),
                                   std::size_t(body.size()))),
                 crc.data());
    return chunk + body + crc;
}

// A PNG of 8-bit RGBA that claims `side` × `side` pixels and holds the first few rows.
inline QByteArray pngClaiming(quint32 side)
{
    QByteArray header(13, '\0');
    qToBigEndian(side, header.data());
    qToBigEndian(side, header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 6; // RGBA
    const QByteArray rows(qsizetype(4) * (1 + 4 * qsizetype(side)), '\0');
    uLongf packedSize = ::compressBound(uLong(rows.size()));
    QByteArray packed(qsizetype(packedSize), '\0');
    ::compress(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
               reinterpret_cast<const Bytef *>(rows.constData()), uLong(rows.size()));
    packed.truncate(qsizetype(packedSize));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", packed)
           + pngChunk("IEND", {});
}

inline bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The crafted files in `folder`; the last one is larger than `maxBytes` (sparse, so cheap).
inline QList<Case> make(const QDir &folder, qsizetype maxBytes)
{
    QList<Case> cases;
    const QString fifo = folder.filePath(QStringLiteral("fifo.png"));
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0)
        cases.append({"a FIFO named as a picture", fifo});

    const QString text = folder.filePath(QStringLiteral("notes.png"));
    if (write(text, "Dinner on May 4\n"))
        cases.append({"a text named as a picture", text});

    QImage noise(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = QRandomGenerator::global()->generate();
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    const QString cut = folder.filePath(QStringLiteral("cut.png"));
    if (write(cut, png.left(png.size() / 2)))
        cases.append({"a PNG cut off halfway", cut});

    const QString bomb = folder.filePath(QStringLiteral("bomb.png"));
    if (write(bomb, pngClaiming(30'000)))
        cases.append({"a small PNG that claims 30000 x 30000 pixels", bomb});

    const QString huge = folder.filePath(QStringLiteral("huge.png"));
    QFile hugeFile(huge);
    if (hugeFile.open(QIODevice::WriteOnly) && hugeFile.write(png) == png.size()
        && hugeFile.resize(maxBytes + 1))
        cases.append({"a picture file larger than the cap", huge});
    return cases;
}

// Opens `fifo` for writing when it is still waiting after `patience`: a reader stuck in
// opening it then comes free, so a test that hangs fails instead. `rescued` tells whether it
// had to.
class FifoRescue {
public:
    explicit FifoRescue(QString fifo, std::chrono::milliseconds patience = std::chrono::seconds(5))
        : m_thread([this, fifo = std::move(fifo), patience] {
            std::unique_lock lock(m_mutex);
            if (m_done.wait_for(lock, patience, [this] { return m_stopped; }))
                return;
            m_rescued = true;
            // A reader waiting in open() counts as one: this open succeeds and frees it.
            const int fd =
                ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        })
    {}
    ~FifoRescue()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_done.notify_all();
    }
    FifoRescue(const FifoRescue &) = delete;
    FifoRescue &operator=(const FifoRescue &) = delete;

    [[nodiscard]] bool rescued() const { return m_rescued; }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stopped = false;
    std::atomic<bool> m_rescued{false};
    std::jthread m_thread;
};

} // namespace crafted_pictures
