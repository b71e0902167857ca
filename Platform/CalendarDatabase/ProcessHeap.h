#pragma once

// The allocator's settings for a process that loads a large database.
//
// A first load of a large database allocates a few hundred megabytes in many small pieces on
// several threads at once. glibc grows each thread's heap a few pages at a time and backs it
// with 4 KiB pages, so every page is first touched through a page fault of its own; on a
// virtual machine such a fault can cost ten microseconds, and the faults, not the reading,
// then set the pace of the load. With glibc's "glibc.malloc.hugetlb=1" its heaps are
// advised as transparent huge pages, and "glibc.malloc.top_pad" grows them in steps large
// enough to hold whole huge pages: a 2 MiB page is then one fault. glibc reads those settings
// only when a process starts, so the process starts once more with them.

#include <optional>
#include <string>
#include <vector>

namespace caldb::ProcessHeap {

// What GLIBC_TUNABLES is set to for the heap's settings, given its value now (null when it is
// unset): the value with the settings added. None when the value already sets any of
// malloc's settings: the user's choice stands.
[[nodiscard]] std::optional<std::string> tunablesWith(const char *current);

// Whether `folder` holds the start-up index of a large database (tens of thousands of items):
// one that this user's loads would be faster for with the heap's settings.
[[nodiscard]] bool holdsLargeIndex(const std::string &folder);

// A start of this process again, with the same arguments, with the heap's settings in effect:
// prepared first thing in main, before any thread starts, and made once the process knows
// it will go on (not for a launch that only hands its work to a running instance).
class TunedStart {
public:
    // Takes the arguments and the environment as they are now. In a process that was started
    // again so, puts the environment back as it was before, so that the programs the process
    // starts keep the system's defaults; no start is due there. With `indexFolder`, a start is
    // due only when that folder holds a large index: starting again takes some 25 ms, which a
    // small database never wins back. None is due where the settings would bring nothing
    // (another C library, the sanitizers' own allocator, or a system whose huge pages are
    // turned off), nor where the dynamic loader was started with the program as its argument.
    // Changes the environment.
    explicit TunedStart(char **argv, const std::optional<std::string> &indexFolder = std::nullopt);

    // Replaces the process with its new start when one is due; returns when none is, or when it
    // could not be made.
    void restart();

private:
    std::vector<std::string> m_arguments;
    std::vector<std::string> m_environment; // empty: no start due
};

// Prepares and makes the start at once: for a program that has no instance to hand off to.
// Call first thing in main.
void startTuned(char **argv, const std::optional<std::string> &indexFolder = std::nullopt);

// After the first load: the heaps grow in glibc's usual small steps again, and keep no more
// than those free at their tops, so that the process settles at the size of what it holds.
void settle();

// Hands the memory the heaps hold free back to the system (glibc only). Each thread's heap
// keeps the room that a sync and the reads after it passed through, so a process that lives
// through many bursts of changes would otherwise stay at the size of its busiest moment.
// Takes a while on a large database, and holds each heap while it frees its room: for a
// worker, when the work of a change is done.
void returnFreedMemory();

} // namespace caldb::ProcessHeap
