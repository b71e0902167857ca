#include "ProcessHeap.h"

#include <malloc.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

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
// Set while the process starts again: its id, which the new start keeps, then a colon and what
// GLIBC_TUNABLES was before ("" when unset).
constexpr std::string_view kTunablesBefore = "QUILLMERE_TUNABLES_BEFORE";
constexpr std::string_view kTunablesVariable = "GLIBC_TUNABLES";

[[maybe_unused]] bool hugePagesTurnedOff()
{
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    return std::getline(mode, modes) && modes.find("[never]") != std::string::npos;
}

[[maybe_unused]] std::string markerPrefix()
{
    return std::to_string(::getpid()) + ':';
}

// What GLIBC_TUNABLES was before this process started again with the heap's settings; none
// when it did not. A marker that another process left, or that an outside caller set, names
// another process id, or settings that are not the ones in effect.
[[maybe_unused]] std::optional<std::string> tunablesBeforeRestart()
{
    const char *marker = std::getenv(kTunablesBefore.data());
    const std::string prefix = markerPrefix();
    if (marker == nullptr || !std::string_view(marker).starts_with(prefix))
        return std::nullopt;
    std::string before(marker + prefix.size());
    const char *current = std::getenv(kTunablesVariable.data());
    if (current == nullptr || tunablesWith(before.empty() ? nullptr : before.c_str()) != current)
        return std::nullopt;
    return before;
}

[[maybe_unused]] void putBack(const std::string &before)
{
    if (before.empty())
        ::unsetenv(kTunablesVariable.data());
    else
        ::setenv(kTunablesVariable.data(), before.c_str(), 1);
}

// Whether /proc/self/exe is the program's own file. Not so when the dynamic loader was started
// with the program as its argument: /proc/self/exe is then the loader, which started again
// would take the program's first argument for the program. glibc names the program's file in
// AT_EXECFN in either case.
[[maybe_unused]] bool runsAsItself()
{
    const auto *program = reinterpret_cast<const char *>(::getauxval(AT_EXECFN));
    struct stat programFile {};
    struct stat self {};
    return program != nullptr && ::stat(program, &programFile) == 0
           && ::stat("/proc/self/exe", &self) == 0 && programFile.st_dev == self.st_dev
           && programFile.st_ino == self.st_ino;
}

// The environment as it is, with GLIBC_TUNABLES set to `tunables` and the marker of a new start
// that remembers `before`.
[[maybe_unused]] std::vector<std::string> restartEnvironment(const std::string &tunables,
                                                             const std::string &before)
{
    const auto names = [](std::string_view entry, std::string_view name) {
        return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
    };
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (!names(*entry, kTunablesVariable) && !names(*entry, kTunablesBefore))
            environment.emplace_back(*entry);
    }
    environment.push_back(std::string(kTunablesVariable) + '=' + tunables);
    environment.push_back(std::string(kTunablesBefore) + '=' + markerPrefix() + before);
    return environment;
}

std::vector<char *> pointersTo(std::vector<std::string> &strings)
{
    std::vector<char *> pointers;
    for (std::string &string : strings)
        pointers.push_back(string.data());
    pointers.push_back(nullptr);
    return pointers;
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

TunedStart::TunedStart([[maybe_unused]] char **argv,
                       [[maybe_unused]] const std::optional<std::string> &indexFolder)
{
#if QUILLMERE_GLIBC_HEAP
    const std::optional<std::string> before = tunablesBeforeRestart();
    ::unsetenv(kTunablesBefore.data());
    if (before) {
        // Started again: the settings are in effect now.
        putBack(*before);
        return;
    }
    if ((indexFolder && !holdsLargeIndex(*indexFolder)) || hugePagesTurnedOff() || !runsAsItself())
        return;
    const char *current = std::getenv(kTunablesVariable.data());
    const std::optional<std::string> tunables = tunablesWith(current);
    if (!tunables)
        return;
    m_environment = restartEnvironment(*tunables, current != nullptr ? current : "");
    for (char **argument = argv; *argument != nullptr; ++argument)
        m_arguments.emplace_back(*argument);
#endif
}

void TunedStart::restart()
{
    if (m_environment.empty())
        return;
    std::vector<char *> arguments = pointersTo(m_arguments);
    std::vector<char *> environment = pointersTo(m_environment);
    ::execve("/proc/self/exe", arguments.data(), environment.data());
    // Not started again: on as it is.
    m_environment.clear();
}

void startTuned(char **argv, const std::optional<std::string> &indexFolder)
{
    TunedStart(argv, indexFolder).restart();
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
