#pragma once

// The calling thread's own processor time. On a busy machine a frame's wall-clock time also
// counts the time other processes held the processor; this does not.

#include <QtGlobal>

#include <ctime>

namespace bench {

[[nodiscard]] inline qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

[[nodiscard]] inline double threadCpuMs()
{
    return double(threadCpuNs()) / 1e6;
}

} // namespace bench
