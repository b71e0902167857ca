#include "SaneScanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Off unless asked for (QT_LOGGING_RULES="quillmere.scanner=true").
Q_LOGGING_CATEGORY(lcScanner, "quillmere.scanner", QtCriticalMsg)

// What text recognition reads best.
constexpr double kResolutionDpi = 300.0;
// A feeder that never runs out stops here.
constexpr int kMaxPages = 200;
// A frame larger than this is refused rather than filling the memory.
constexpr qsizetype kMaxFrameBytes = qsizetype(512) * 1024 * 1024;
constexpr int kReadChunk = 64 * 1024;

std::mutex &saneLock()
{
    static std::mutex lock;
    return lock;
}

// SANE initialised, with the lock held, for as long as it lives.
class SaneSession {
public:
    SaneSession()
        : m_lock(saneLock())
    {
        SANE_Int version = 0;
        const SANE_Status status = sane_init(&version, nullptr);
        m_ready = status == SANE_STATUS_GOOD;
        if (!m_ready)
            qCWarning(lcScanner) << "SANE did not start:" << sane_strstatus(status);
    }
    ~SaneSession()
    {
        if (m_ready)
            sane_exit();
    }
    SaneSession(const SaneSession &) = delete;
    SaneSession &operator=(const SaneSession &) = delete;

    [[nodiscard]] bool isReady() const { return m_ready; }

private:
    std::lock_guard<std::mutex> m_lock;
    bool m_ready = false;
};

// An open device; closing it first cancels whatever it was doing, which also ends a batch of
// pages as SANE expects.
class SaneHandle {
public:
    explicit SaneHandle(const QByteArray &name)
    {
        const SANE_Status status = sane_open(name.constData(), &m_handle);
        if (status != SANE_STATUS_GOOD) {
            qCWarning(lcScanner) << "Could not open" << name << sane_strstatus(status);
            m_handle = nullptr;
        }
    }
    ~SaneHandle()
    {
        if (m_handle) {
            sane_cancel(m_handle);
            sane_close(m_handle);
        }
    }
    SaneHandle(const SaneHandle &) = delete;
    SaneHandle &operator=(const SaneHandle &) = delete;

    [[nodiscard]] SANE_Handle get() const { return m_handle; }

private:
    SANE_Handle m_handle = nullptr;
};

struct Option {
    int index = 0;
    const SANE_Option_Descriptor *descriptor = nullptr;
};

std::optional<Option> findOption(SANE_Handle handle, const char *name)
{
    SANE_Int count = 0;
    if (sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    for (int index = 1; index < count; ++index) {
        const SANE_Option_Descriptor *descriptor = sane_get_option_descriptor(handle, index);
        if (descriptor && descriptor->name && std::strcmp(descriptor->name, name) == 0
            && SANE_OPTION_IS_ACTIVE(descriptor->cap))
            return Option{index, descriptor};
    }
    return std::nullopt;
}

// Whether the device's chosen source feeds sheets ("ADF", "Automatic Document Feeder",
// "ADF Duplex", …) rather than a flatbed's one page.
bool feedsSheets(SANE_Handle handle)
{
    const std::optional<Option> source = findOption(handle, SANE_NAME_SCAN_SOURCE);
    if (!source || source->descriptor->type != SANE_TYPE_STRING || source->descriptor->size <= 0)
        return false;
    QByteArray value(source->descriptor->size, '\0');
    if (sane_control_option(handle, source->index, SANE_ACTION_GET_VALUE, value.data(), nullptr)
        != SANE_STATUS_GOOD)
        return false;
    const QString text = QString::fromUtf8(value.constData()).toLower();
    return text.contains(u"adf") || text.contains(u"feeder") || text.contains(u"duplex");
}

// The allowed value nearest to `wanted`, in the option's own units (SANE_Word: fixed or int).
std::optional<SANE_Word> nearestAllowed(const SANE_Option_Descriptor &descriptor, double wanted)
{
    const bool fixed = descriptor.type == SANE_TYPE_FIXED;
    const auto toDouble = [fixed](SANE_Word word) { return fixed ? SANE_UNFIX(word) : word; };
    const SANE_Word target = fixed ? SANE_FIX(wanted) : SANE_Word(std::lround(wanted));
    switch (descriptor.constraint_type) {
    case SANE_CONSTRAINT_NONE:
        return target;
    case SANE_CONSTRAINT_RANGE: {
        const SANE_Range &range = *descriptor.constraint.range;
        return std::clamp(target, range.min, range.max);
    }
    case SANE_CONSTRAINT_WORD_LIST: {
        const SANE_Word *list = descriptor.constraint.word_list;
        std::optional<SANE_Word> best;
        for (int i = 1; i <= list[0]; ++i) {
            if (!best || std::abs(toDouble(list[i]) - wanted) < std::abs(toDouble(*best) - wanted))
                best = list[i];
        }
        return best;
    }
    default:
        return std::nullopt;
    }
}

// Asks for about 300 dpi; a device that cannot keeps its own resolution.
void chooseResolution(SANE_Handle handle)
{
    const std::optional<Option> option = findOption(handle, SANE_NAME_SCAN_RESOLUTION);
    if (!option || !SANE_OPTION_IS_SETTABLE(option->descriptor->cap)
        || (option->descriptor->type != SANE_TYPE_FIXED
            && option->descriptor->type != SANE_TYPE_INT)
        || option->descriptor->size != sizeof(SANE_Word))
        return;
    std::optional<SANE_Word> value = nearestAllowed(*option->descriptor, kResolutionDpi);
    if (value)
        sane_control_option(handle, option->index, SANE_ACTION_SET_VALUE, &*value, nullptr);
}

enum class ReadEnd { frame, noDocuments, cancelled, failed };

// Reads the frame that sane_start() began, up to its end.
ReadEnd readFrame(SANE_Handle handle, const std::atomic_bool &stop, QByteArray &data)
{
    std::array<SANE_Byte, kReadChunk> chunk{};
    for (;;) {
        if (stop)
            return ReadEnd::cancelled;
        SANE_Int length = 0;
        const SANE_Status status = sane_read(handle, chunk.data(), kReadChunk, &length);
        if (status == SANE_STATUS_EOF)
            return ReadEnd::frame;
        if (status == SANE_STATUS_NO_DOCS && data.isEmpty())
            return ReadEnd::noDocuments;
        if (status != SANE_STATUS_GOOD) {
            qCWarning(lcScanner) << "Reading failed:" << sane_strstatus(status);
            return ReadEnd::failed;
        }
        if (data.size() + length > kMaxFrameBytes)
            return ReadEnd::failed;
        data.append(reinterpret_cast<const char *>(chunk.data()), length);
    }
}

// Puts a one-channel frame (red, green or blue of a three-pass scan) into `image`.
bool mergeChannel(QImage &image, const QImage &channel, int offset)
{
    const QImage gray = channel.convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull())
        image = QImage(gray.size(), QImage::Format_RGB888);
    if (image.size() != gray.size())
        return false;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *from = gray.constScanLine(y);
        uchar *to = image.scanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            to[x * 3 + offset] = from[x];
    }
    return true;
}

struct Page {
    ReadEnd end = ReadEnd::failed;
    QImage image;
};

// One page: its frames from sane_start() until the last one.
Page readPage(SANE_Handle handle, const std::atomic_bool &stop)
{
    QImage image;
    for (;;) {
        if (stop)
            return {ReadEnd::cancelled, {}};
        const SANE_Status started = sane_start(handle);
        if (started == SANE_STATUS_NO_DOCS)
            return {ReadEnd::noDocuments, {}};
        SANE_Parameters parameters{};
        if (started != SANE_STATUS_GOOD
            || sane_get_parameters(handle, &parameters) != SANE_STATUS_GOOD) {
            qCWarning(lcScanner) << "Scanning did not start:" << sane_strstatus(started);
            return {ReadEnd::failed, {}};
        }
        QByteArray data;
        const ReadEnd end = readFrame(handle, stop, data);
        if (end != ReadEnd::frame)
            return {end, {}};
        const bool color = parameters.format == SANE_FRAME_RGB;
        const std::optional<QImage> frame = SaneScanner::imageFromFrame(
            {color, parameters.depth, parameters.pixels_per_line, parameters.bytes_per_line}, data);
        if (!frame)
            return {ReadEnd::failed, {}};
        switch (parameters.format) {
        case SANE_FRAME_GRAY:
        case SANE_FRAME_RGB:
            image = *frame;
            break;
        case SANE_FRAME_RED:
        case SANE_FRAME_GREEN:
        case SANE_FRAME_BLUE: {
            QImage channel = *frame;
            if (parameters.depth == 1)
                channel.invertPixels(); // a set bit of a colour channel is bright, not black
            if (!mergeChannel(image, channel, parameters.format - SANE_FRAME_RED))
                return {ReadEnd::failed, {}};
            break;
        }
        default:
            return {ReadEnd::failed, {}};
        }
        if (parameters.last_frame)
            return {ReadEnd::frame, image};
    }
}

// Copies `lines` lines of `bytesPerRow` bytes from `data` into `image`, row by row.
void copyRows(QImage &image, const QByteArray &data, int bytesPerLine, int bytesPerRow)
{
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), data.constData() + qsizetype(y) * bytesPerLine,
                    size_t(bytesPerRow));
}

// 16-bit RGB samples (native byte order) as 8-bit RGB.
QImage rgb16AsRgb8(const QByteArray &data, int width, int lines, int bytesPerLine)
{
    QImage image(width, lines, QImage::Format_RGB888);
    for (int y = 0; y < lines; ++y) {
        const char *line = data.constData() + qsizetype(y) * bytesPerLine;
        uchar *to = image.scanLine(y);
        for (int sample = 0; sample < width * 3; ++sample) {
            quint16 value = 0;
            std::memcpy(&value, line + sample * 2, sizeof value);
            to[sample] = uchar(value >> 8);
        }
    }
    return image;
}

} // namespace

namespace SaneScanner {

QList<Device> devices()
{
    const SaneSession session;
    if (!session.isReady())
        return {};
    const SANE_Device **list = nullptr;
    const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD || !list) {
        qCWarning(lcScanner) << "Listing scanners failed:" << sane_strstatus(status);
        return {};
    }
    QList<Device> found;
    for (const SANE_Device **device = list; *device; ++device) {
        const SANE_Device &one = **device;
        const QString vendor = QString::fromUtf8(one.vendor ? one.vendor : "").trimmed();
        const QString model = QString::fromUtf8(one.model ? one.model : "").trimmed();
        QString title = (vendor + u' ' + model).trimmed();
        if (title.isEmpty())
            title = QString::fromUtf8(one.name);
        found.append({QByteArray(one.name), title});
    }
    return found;
}

Scan scan(const QByteArray &device, const std::atomic_bool &stop)
{
    const SaneSession session;
    if (!session.isReady())
        return {};
    const SaneHandle handle(device);
    if (!handle.get())
        return {};
    chooseResolution(handle.get());
    const bool feeder = feedsSheets(handle.get());

    QList<QImage> pages;
    while (pages.size() < kMaxPages) {
        Page page = readPage(handle.get(), stop);
        if (page.end == ReadEnd::cancelled)
            return {Scan::Outcome::cancelled, {}};
        if (page.end == ReadEnd::failed)
            return {};
        if (page.end == ReadEnd::noDocuments)
            break;
        pages.append(std::move(page.image));
        if (!feeder)
            break;
    }
    return {Scan::Outcome::scanned, pages};
}

std::optional<QImage> imageFromFrame(const FrameLayout &layout, const QByteArray &data)
{
    const int channels = layout.color ? 3 : 1;
    const int width = layout.pixelsPerLine;
    if (width <= 0 || layout.bytesPerLine <= 0)
        return std::nullopt;
    const qsizetype lines = data.size() / layout.bytesPerLine;
    const qsizetype bitsPerRow = qsizetype(width) * channels * layout.depth;
    if (lines <= 0 || lines > 1'000'000 || (bitsPerRow + 7) / 8 > layout.bytesPerLine)
        return std::nullopt;
    const int rowBytes = int((bitsPerRow + 7) / 8);
    const int height = int(lines);

    QImage::Format format = QImage::Format_Invalid;
    if (!layout.color && layout.depth == 1)
        format = QImage::Format_Mono;
    else if (!layout.color && layout.depth == 8)
        format = QImage::Format_Grayscale8;
    else if (!layout.color && layout.depth == 16)
        format = QImage::Format_Grayscale16;
    else if (layout.color && layout.depth == 8)
        format = QImage::Format_RGB888;
    else if (layout.color && layout.depth == 16)
        return rgb16AsRgb8(data, width, height, layout.bytesPerLine);
    else
        return std::nullopt;

    QImage image(width, height, format);
    if (image.isNull())
        return std::nullopt;
    if (format == QImage::Format_Mono)
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    copyRows(image, data, layout.bytesPerLine, rowBytes);
    return image;
}

} // namespace SaneScanner
