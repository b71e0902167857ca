// A program that starts as the application does, with the heap's settings, and tells what it
// found: whether it was started again (the environment the process began with holds the
// marker of a second start, naming this process), and GLIBC_TUNABLES as its code, and the
// programs it starts, see it now. Built without the sanitizers, whose allocator the settings
// leave alone.

#include "CalendarDatabase/ProcessHeap.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int, char **argv)
{
    caldb::ProcessHeap::startTuned(argv);
    std::ifstream environment("/proc/self/environ", std::ios::binary);
    const std::string block{std::istreambuf_iterator<char>(environment), {}};
    const std::string marker =
        std::string(1, '\0') + "QUILLMERE_TUNABLES_BEFORE=" + std::to_string(::getpid()) + ':';
    const bool startedAgain = ('\0' + block).find(marker) != std::string::npos;
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("started again: %s\ntunables: %s\nmarker: %s\n", startedAgain ? "yes" : "no",
                tunables != nullptr ? tunables : "(unset)",
                std::getenv("QUILLMERE_TUNABLES_BEFORE") != nullptr ? "set" : "(unset)");
    return 0;
}
