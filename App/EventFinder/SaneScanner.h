#pragma once

// Scanners through SANE: the devices it finds and the pages one of them scans.
//
// SANE itself runs in a helper process, quillmere-sane, beside the application's executable
// (or where QUILLMERE_SANE_HELPER names it), started for each call: a configuration changed
// meanwhile, or a scanner plugged in, is seen by the next call. Backends built on SANE's
// reader threads (the test backend among them) end a scan's reader with an asynchronous
// pthread_cancel; a reader caught inside malloc() or strerror() dies holding a lock of the C
// library, and its process hangs the next time that lock is taken. In a process of its own,
// such a backend cannot wedge the application: a helper that crashes, hangs after it was told
// to stop or writes what is not a scan is killed, and its call fails (or is cancelled).
//
// Each call blocks, for seconds when a backend probes the network or paper moves: never call
// them on the main thread.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <atomic>
#include <optional>

namespace SaneScanner {

struct Device {
    QByteArray name; // what sane_open() takes
    QString title;   // vendor and model, for people
    friend bool operator==(const Device &, const Device &) = default;
};

// Every device SANE finds, local or on the network; empty when SANE cannot start, or the
// helper does not answer within a minute.
[[nodiscard]] QList<Device> devices();

struct Scan {
    enum class Outcome { scanned, cancelled, failed };
    Outcome outcome = Outcome::failed;
    QList<QImage> pages; // in the order they were scanned; empty unless scanned
};

// Scans with the device named `device` at about 300 dpi (what text recognition reads best):
// every page its document feeder holds, until the feeder reports no more documents, or one
// page from a flatbed. An empty feeder scans no pages. A jam, an open cover or any other error
// fails the whole scan, as does a helper that crashes. `stop` is looked at every tenth of a
// second; once it is set the scan is cancelled: the helper is told to cancel and close the
// device, and is killed if it has not ended within three seconds.
[[nodiscard]] Scan scan(const QByteArray &device, const std::atomic_bool &stop);

// How a frame's bytes are laid out: one sample per pixel (gray) or three (RGB), each `depth`
// bits; a depth of 1 is line art, where a set bit is black.
struct FrameLayout {
    bool color = false;
    int depth = 8;
    int pixelsPerLine = 0;
    int bytesPerLine = 0;
};

// The format of the image imageFromFrame() makes of a frame laid out as `layout`:
// Format_Invalid for one it makes nothing of.
[[nodiscard]] QImage::Format imageFormat(const FrameLayout &layout);

// The image of a frame laid out as `layout`, from `data` (whole lines; a partial last line is
// dropped): gray at 1, 8 or 16 bits and RGB at 8 or 16 bits. Nothing for another depth, a line
// shorter than its pixels or no whole line.
[[nodiscard]] std::optional<QImage> imageFromFrame(const FrameLayout &layout,
                                                   const QByteArray &data);

} // namespace SaneScanner
