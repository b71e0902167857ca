#pragma once

// The demo database the benchmarks share: scale 25 (about 50,000 items), generated once in
// the build folder and reused by every benchmark program.

#include "DemoDatabase.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QString>

namespace bench {

inline constexpr int kDemoScale = 25;

inline QString demoRoot()
{
    static const QString root = [] {
        const QString path = QStringLiteral(QUILLMERE_BENCH_DIR "/demo-scale-25");
        if (!QDir(path).exists()) {
            const QString error = demo::generate(path, kDemoScale);
            if (!error.isEmpty())
                qFatal("cannot generate the demo database: %s", qPrintable(error));
        }
        return path;
    }();
    return root;
}

// Local midnight of the first day of the month `monthsFromNow` months from this one.
inline QDateTime monthStart(int monthsFromNow)
{
    const QDate today = QDate::currentDate();
    return QDateTime(QDate(today.year(), today.month(), 1).addMonths(monthsFromNow), QTime(0, 0));
}

} // namespace bench
