#pragma once

// What the burst benchmarks share: the files a sync tool touches, and waiting for the mirror
// scan a burst starts.

#include "CalendarStore.h"

#include <QDirIterator>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace bench {

// Every `count`-th item file of the database, spread over its calendars; `offset` picks
// another file of each step, so that successive bursts change other files.
inline QStringList spreadItemFiles(const QString &root, int count, int offset = 0)
{
    QStringList all;
    QDirIterator it(root, {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        all.append(it.next());
    std::sort(all.begin(), all.end());
    QStringList chosen;
    const qsizetype step = std::max<qsizetype>(1, all.size() / count);
    for (qsizetype i = offset % step; i < all.size() && chosen.size() < count; i += step)
        chosen.append(all[i]);
    return chosen;
}

// Turns the event loop until the store's mirror scan has ended.
inline void waitForMirrorScan(const CalendarStore &store)
{
    QEventLoop scanEnd;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &scanEnd, [&] {
        if (!store.isMirrorScanPending())
            scanEnd.quit();
    });
    poll.start(10);
    scanEnd.exec();
}

} // namespace bench
