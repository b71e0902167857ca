#include "SaneDevice.h"
#include "SaneWire.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

using SaneScanner::Scan;

// Off unless asked for (QT_LOGGING_RULES="quillmere.scanner=true").
Q_LOGGING_CATEGORY(lcScanner, "quillmere.scanner", QtCriticalMsg)

// What text recognition reads best.
constexpr double kResolutionDpi = 300.0;
// A frame larger than this is refused rather than filling the memory, whatever image it makes.
constexpr qsizetype kMaxFrameBytes = qsizetype(512) * 1024 * 1024;
constexpr int kReadChunk = 64 * 1024;

// SANE initialised for as long as it lives.
class SaneSession {
public:
    SaneSession()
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

// Reads the frame that sane_start() began, up to its end; one longer than `maxBytes` fails
// once it has passed them.
ReadEnd readFrame(SANE_Handle handle, const std::atomic_bool &stop, qint64 maxBytes,
                  QByteArray &data)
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
        if (data.size() + length > maxBytes) {
            qCWarning(lcScanner) << "The page is too large to keep";
            return ReadEnd::failed;
        }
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

bool isOneChannel(SANE_Frame format)
{
    return format == SANE_FRAME_RED || format == SANE_FRAME_GREEN || format == SANE_FRAME_BLUE;
}

// How many bytes of a frame laid out as `layout` may be read once the scan's pages so far hold
// `held` bytes: the page it makes, an image in `pageFormat`, must fit the scan's caps.
qint64 frameBytesAllowed(const SaneScanner::FrameLayout &layout, QImage::Format pageFormat,
                         qint64 held)
{
    const qint64 lines = SaneScanner::Wire::Caps{}.linesLeft(
        SaneScanner::Wire::pageLineBytes(pageFormat, layout.pixelsPerLine), held);
    return layout.bytesPerLine > 0 ? std::min(lines * layout.bytesPerLine, kMaxFrameBytes) : 0;
}

// One page: its frames from sane_start() until the last one. The scan's pages so far hold
// `held` bytes; reading stops as soon as this page could no longer be kept.
Page readPage(SANE_Handle handle, const std::atomic_bool &stop, qint64 held)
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
        const SaneScanner::FrameLayout layout{parameters.format == SANE_FRAME_RGB, parameters.depth,
                                              parameters.pixels_per_line,
                                              parameters.bytes_per_line};
        if (SaneScanner::imageFormat(layout) == QImage::Format_Invalid) {
            qCWarning(lcScanner) << "Frames of depth" << parameters.depth << "cannot be read";
            return {ReadEnd::failed, {}};
        }
        // The frames of a three-pass scan make one colour page.
        const QImage::Format pageFormat = isOneChannel(parameters.format)
                                              ? QImage::Format_RGB888
                                              : SaneScanner::imageFormat(layout);
        QByteArray data;
        const ReadEnd end =
            readFrame(handle, stop, frameBytesAllowed(layout, pageFormat, held), data);
        if (end != ReadEnd::frame)
            return {end, {}};
        const std::optional<QImage> frame = SaneScanner::imageFromFrame(layout, data);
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

// Every page of the scan, each handed on as soon as it is read.
Scan::Outcome scanPages(SANE_Handle handle, const std::atomic_bool &stop,
                        const SaneDevice::PageSink &onPage)
{
    chooseResolution(handle);
    const bool feeder = feedsSheets(handle);
    qint64 held = 0; // by the pages handed on
    for (int pages = 0; pages < SaneScanner::Wire::kMaxPages; ++pages) {
        const Page page = readPage(handle, stop, held);
        if (page.end == ReadEnd::cancelled)
            return Scan::Outcome::cancelled;
        if (page.end == ReadEnd::failed || (page.end == ReadEnd::frame && !onPage(page.image)))
            return Scan::Outcome::failed;
        if (page.end == ReadEnd::noDocuments || !feeder)
            break;
        held += page.image.sizeInBytes();
    }
    return Scan::Outcome::scanned;
}

} // namespace

namespace SaneDevice {

using SaneScanner::Device;
using SaneScanner::Scan;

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

void scan(const QByteArray &device, const std::atomic_bool &stop, const PageSink &onPage,
          const EndSink &onEnd)
{
    const SaneSession session;
    if (!session.isReady())
        return onEnd(Scan::Outcome::failed);
    const SaneHandle handle(device);
    if (!handle.get())
        return onEnd(Scan::Outcome::failed);
    // Told before the device closes: closing may take long, or not end at all.
    onEnd(scanPages(handle.get(), stop, onPage));
}

} // namespace SaneDevice
