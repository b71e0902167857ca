#pragma once

// SANE itself, called in the scanner helper's process: what SaneScanner asks of the helper.
// SANE is initialised for each call and let go after it.

#include "SaneScanner.h"

#include <QByteArray>
#include <QImage>
#include <QList>

#include <atomic>
#include <functional>

namespace SaneDevice {

// Every device SANE finds, local or on the network; empty when SANE cannot start.
[[nodiscard]] QList<SaneScanner::Device> devices();

// Takes a scanned page; false stops the scan as failed.
using PageSink = std::function<bool(const QImage &page)>;
using EndSink = std::function<void(SaneScanner::Scan::Outcome)>;

// Scans as SaneScanner::scan() describes, handing each page to `onPage` as soon as it is read
// and how the scan ended to `onEnd` (once, before the device is closed). `stop` is looked at
// between reads.
void scan(const QByteArray &device, const std::atomic_bool &stop, const PageSink &onPage,
          const EndSink &onEnd);

} // namespace SaneDevice
