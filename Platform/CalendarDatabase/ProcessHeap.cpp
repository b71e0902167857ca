#include "ProcessHeap.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

// glibc's allocator serves this process: not under the sanitizers, which bring their own.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define QUILLMERE_GLIBC_HEAP 1
#else
#define QUILLMERE_GLIBC_HEAP 0
#endif

namespace caldb::ProcessHeap {

namespace {

// Huge pages, and heaps grown 16 MiB at a time (each arena keeps as much free at its top).
constexpr const char *kTunables = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=16777216";
// An index of this size holds some 25,000 items: from there on a load wins more than the
// second start costs.
constexpr std::uintmax_t kLargeIndexBytes = 4 * 1024 * 1024;
// glibc's own default.
constexpr int kSettledTopPad = 128 * 1024;
// Set while the process starts again: what GLIBC_TUNABLES was before ("" when unset).
constexpr const char *kTunablesBefore = "QUILLMERE_TUNABLES_BEFORE";
constexpr const char *kTunablesVariable = "GLIBC_TUNABLES";

[[maybe_unused]] bool hugePagesTurnedOff()
{
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    return std::getline(mode, modes) && modes.find("[never]") != std::string::npos;
}

[[maybe_unused]] void putBack(const char *before)
{
    if (before[0] == '\0')
        ::unsetenv(kTunablesVariable);
    else
        ::setenv(kTunablesVariable, before, 1);
}

} // namespace

std::optional<std::string> tunablesWith(const char *current)
{
    if (current == nullptr || current[0] == '\0')
        return std::string(kTunables);
    if (std::strstr(current, "glibc.malloc.") != nullptr)
        return std::nullopt;
    return std::string(current) + ':' + kTunables;
}

bool holdsLargeIndex(const std::string &folder)
{
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code sizeError;
        if (entry.path().extension() == ".index" && entry.file_size(sizeError) >= kLargeIndexBytes
            && !sizeError)
            return true;
    }
    return false;
}

void startTuned([[maybe_unused]] char **argv,
                [[maybe_unused]] const std::optional<std::string> &indexFolder)
{
#if QUILLMERE_GLIBC_HEAP
    if (const char *before = std::getenv(kTunablesBefore)) {
        // Started again: the settings are in effect now.
        putBack(std::string(before).c_str());
        ::unsetenv(kTunablesBefore);
        return;
    }
    if ((indexFolder && !holdsLargeIndex(*indexFolder)) || hugePagesTurnedOff())
        return;
    const char *current = std::getenv(kTunablesVariable);
    const std::optional<std::string> tunables = tunablesWith(current);
    if (!tunables)
        return;
    const std::string before = current != nullptr ? current : "";
    ::setenv(kTunablesBefore, before.c_str(), 1);
    ::setenv(kTunablesVariable, tunables->c_str(), 1);
    ::execv("/proc/self/exe", argv);
    // Not started again: on as it is.
    putBack(before.c_str());
    ::unsetenv(kTunablesBefore);
#endif
}

void settle()
{
#if QUILLMERE_GLIBC_HEAP
    ::mallopt(M_TOP_PAD, kSettledTopPad);
#endif
}

void returnFreedMemory()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

} // namespace caldb::ProcessHeap
