#pragma once

// Scanners through SANE: the devices it finds and the pages one of them scans.
//
// SANE keeps process-wide state and is not reentrant, so every call here takes one lock for
// its whole length and initialises SANE for that call only (a configuration changed meanwhile,
// or a scanner plugged in, is seen by the next call). Each call blocks, for seconds when a
// backend probes the network or paper moves: never call them on the main thread.
//
// A known hazard of the backends themselves: those built on SANE's reader threads (the test
// backend among them) end a scan's reader with an asynchronous pthread_cancel on sane_cancel()
// or at the end of a frame. A reader caught inside malloc() or strerror() dies holding a lock
// of the C library, and the process hangs the next time that lock is taken (another malloc, or
// a library's destructor at exit). Only a process of its own keeps a backend from doing that.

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

// Every device SANE finds, local or on the network; empty when SANE cannot start.
[[nodiscard]] QList<Device> devices();

struct Scan {
    enum class Outcome { scanned, cancelled, failed };
    Outcome outcome = Outcome::failed;
    QList<QImage> pages; // in the order they were scanned; empty unless scanned
};

// Scans with the device named `device` at about 300 dpi (what text recognition reads best):
// every page its document feeder holds, until the feeder reports no more documents, or one
// page from a flatbed. An empty feeder scans no pages. A jam, an open cover or any other error
// fails the whole scan. `stop` is looked at between reads; once it is set the scan is
// cancelled.
[[nodiscard]] Scan scan(const QByteArray &device, const std::atomic_bool &stop);

// How a frame's bytes are laid out: one sample per pixel (gray) or three (RGB), each `depth`
// bits; a depth of 1 is line art, where a set bit is black.
struct FrameLayout {
    bool color = false;
    int depth = 8;
    int pixelsPerLine = 0;
    int bytesPerLine = 0;
};

// The image of a frame laid out as `layout`, from `data` (whole lines; a partial last line is
// dropped): gray at 1, 8 or 16 bits and RGB at 8 or 16 bits. Nothing for another depth, a line
// shorter than its pixels or no whole line.
[[nodiscard]] std::optional<QImage> imageFromFrame(const FrameLayout &layout,
                                                   const QByteArray &data);

} // namespace SaneScanner
