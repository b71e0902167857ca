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
// The reading side trusts nothing it reads: a page larger than kMaxPagePixels, more than
// kMaxPages pages, an unknown record or anything after the end breaks the stream.

#include "SaneScanner.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>

#include <optional>

namespace SaneScanner::Wire {

// A feeder that never runs out stops here.
constexpr int kMaxPages = 200;
// A letter page at about 1000 dpi, far above the 300 dpi a scan asks for.
constexpr qint64 kMaxPagePixels = 100'000'000;
// A device list longer than this is not a device list.
constexpr qsizetype kMaxDevicesText = 1024 * 1024;

[[nodiscard]] QByteArray devicesText(const QList<Device> &devices);
// Nothing when `text` is not a device list.
[[nodiscard]] std::optional<QList<Device>> devicesFromText(QByteArrayView text);

// Empty when the page cannot be sent: another format, or larger than kMaxPagePixels.
[[nodiscard]] QByteArray pageRecord(const QImage &page);
[[nodiscard]] QByteArray endRecord(Scan::Outcome outcome);

// Reads a scan's records as their bytes arrive, in pieces of any size.
class ScanReader {
public:
    enum class State { reading, ended, broken };

    // Takes the next bytes of the stream; what the stream is now.
    State read(QByteArrayView bytes);
    [[nodiscard]] State state() const { return m_state; }
    // How the scan ended, once the stream has; its pages only when it scanned.
    [[nodiscard]] Scan result() const;

private:
    bool readRecord(); // false when the buffer holds no whole record yet
    bool readPage();

    QByteArray m_buffer;
    QList<QImage> m_pages;
    Scan::Outcome m_outcome = Scan::Outcome::failed;
    State m_state = State::reading;
};

} // namespace SaneScanner::Wire
