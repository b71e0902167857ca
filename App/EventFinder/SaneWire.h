#pragma once

// What the scanner helper (quillmere-sane) and the application tell each other through the
// helper's standard output.
//
// `quillmere-sane devices` writes one line per device: its name and its title, each in base64,
// separated by a space. `quillmere-sane scan DEVICE` writes each page as it is scanned, then
// how the scan ended:
//
//   page: 'P', then format, width, height and bytes per line (big-endian 32-bit each; the
//         format is a QImage::Format: mono, 8- or 16-bit gray, or RGB888), then the image's
//         bytes, height × bytes per line of them
//   end:  'E', then one byte: 0 scanned, 1 cancelled, 2 failed
//
// The reading side trusts nothing it reads: a page past its share of the caps below (checked
// on its header, before anything is allocated for it), more than kMaxPages pages, an unknown
// record or anything after the end breaks the stream.

#include "SaneScanner.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>

#include <optional>

namespace SaneScanner::Wire {

// A feeder that never runs out stops here.
constexpr int kMaxPages = 200;
// A page's and a whole scan's bytes as the application holds them: images, each line padded to
// whole 32-bit words. A legal page at 300 dpi in colour is about 31 MiB (16-bit samples are
// read as 8-bit ones).
constexpr qint64 kMaxPageBytes = qint64(200) * 1024 * 1024;
constexpr qint64 kMaxScanBytes = qint64(1024) * 1024 * 1024;
// A device list longer than this is not a device list.
constexpr qsizetype kMaxDevicesText = 1024 * 1024;

[[nodiscard]] QByteArray devicesText(const QList<Device> &devices);
// Nothing when `text` is not a device list.
[[nodiscard]] std::optional<QList<Device>> devicesFromText(QByteArrayView text);

// The bytes of a line of a page `width` pixels wide in `format`, padded as QImage pads it; 0
// for a format pages do not travel in.
[[nodiscard]] qint64 pageLineBytes(QImage::Format format, qint64 width);

// What a scan's pages may hold.
struct Caps {
    qint64 pageBytes = kMaxPageBytes;
    qint64 scanBytes = kMaxScanBytes;

    // How many lines of `lineBytes` bytes the next page may have once the pages before it hold
    // `held` bytes; no product is taken, so any sizes may be asked about.
    [[nodiscard]] qint64 linesLeft(qint64 lineBytes, qint64 held) const;
};

// Empty when the page cannot be sent: another format, or larger than kMaxPageBytes.
[[nodiscard]] QByteArray pageRecord(const QImage &page);
[[nodiscard]] QByteArray endRecord(Scan::Outcome outcome);

// Reads a scan's records as their bytes arrive, in pieces of any size.
class ScanReader {
public:
    enum class State { reading, ended, broken };

    explicit ScanReader(Caps caps = {})
        : m_caps(caps)
    {}

    // Takes the next bytes of the stream; what the stream is now.
    State read(QByteArrayView bytes);
    [[nodiscard]] State state() const { return m_state; }
    // How the scan ended, once the stream has; its pages only when it scanned.
    [[nodiscard]] Scan result() const;

private:
    bool readRecord(); // false when the buffer holds no whole record yet
    bool readPage();

    Caps m_caps;
    QByteArray m_buffer;
    QList<QImage> m_pages;
    qint64 m_heldBytes = 0; // by m_pages
    Scan::Outcome m_outcome = Scan::Outcome::failed;
    State m_state = State::reading;
};

} // namespace SaneScanner::Wire
