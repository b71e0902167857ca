#pragma once

// The process's resident memory, read from /proc; 0 where it cannot be read.

#include <QFile>
#include <QList>

#include <unistd.h>

namespace bench {

inline double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

inline qint64 residentKiB()
{
    return qint64(residentMegabytes() * 1024);
}

} // namespace bench
