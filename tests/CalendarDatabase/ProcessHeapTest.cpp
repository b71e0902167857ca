// The heap's settings join what GLIBC_TUNABLES already says, and never override the user's
// own settings of malloc. A program that sets them starts once more, and then puts the
// environment back as it was for the programs it starts.

#include "CalendarDatabase/ProcessHeap.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <link.h>
#include <sys/auxv.h>

#include <optional>
#include <string>

namespace {

struct TunablesCase {
    const char *current; // null: unset
    std::optional<std::string> expected;
};

class ProcessHeapTunables : public ::testing::TestWithParam<TunablesCase> {};

TEST_P(ProcessHeapTunables, JoinTheCurrentValue)
{
    EXPECT_EQ(caldb::ProcessHeap::tunablesWith(GetParam().current), GetParam().expected);
}

constexpr const char *kOwn = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=16777216";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessHeapTunables,
    ::testing::Values(TunablesCase{nullptr, kOwn}, TunablesCase{"", kOwn},
                      TunablesCase{"glibc.rtld.optional_static_tls=4096",
                                   std::string("glibc.rtld.optional_static_tls=4096:") + kOwn},
                      TunablesCase{"glibc.malloc.arena_max=2", std::nullopt},
                      TunablesCase{"glibc.pthread.rseq=0:glibc.malloc.hugetlb=0", std::nullopt}));

// Only an index of a large database counts: a small one, or a large file that is no index,
// does not.
TEST(ProcessHeapIndex, OnlyALargeIndexCounts)
{
    const QTemporaryDir folder;
    const std::string path = QFile::encodeName(folder.path()).toStdString();
    const auto fileOfSize = [&folder](const char *name, qint64 size) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    };
    EXPECT_FALSE(caldb::ProcessHeap::holdsLargeIndex(path + "/missing"));
    EXPECT_FALSE(caldb::ProcessHeap::holdsLargeIndex(path));
    fileOfSize("small.index", 64 * 1024);
    fileOfSize("large.log", 16 * 1024 * 1024);
    EXPECT_FALSE(caldb::ProcessHeap::holdsLargeIndex(path));
    fileOfSize("large.index", 8 * 1024 * 1024);
    EXPECT_TRUE(caldb::ProcessHeap::holdsLargeIndex(path));
}

struct RestartCase {
    const char *name;
    const char *tunables; // null: unset
    bool startsAgain;     // where the system's huge pages are not turned off
    // QUILLMERE_TUNABLES_BEFORE as an outside caller set it (null: unset).
    const char *presetMarker = nullptr;
    // Started as the dynamic loader's argument.
    bool throughLoader = false;
};

// The dynamic loader this process was started with: the object loaded where the kernel put
// the program's interpreter.
QString dynamicLoader()
{
    struct Search {
        ElfW(Addr) base = ::getauxval(AT_BASE);
        QString path;
    } search;
    ::dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) {
            auto *found = static_cast<Search *>(data);
            if (info->dlpi_addr != found->base)
                return 0;
            found->path = QFile::decodeName(info->dlpi_name);
            return 1;
        },
        &search);
    return search.path;
}

class ProcessHeapRestart : public ::testing::TestWithParam<RestartCase> {};

bool hugePagesTurnedOff()
{
    QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return mode.open(QIODevice::ReadOnly) && mode.readAll().contains("[never]");
}

TEST_P(ProcessHeapRestart, PutsTheEnvironmentBack)
{
    const RestartCase &row = GetParam();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GLIBC_TUNABLES"));
    environment.remove(QStringLiteral("QUILLMERE_TUNABLES_BEFORE"));
    if (row.tunables != nullptr)
        environment.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromLatin1(row.tunables));
    if (row.presetMarker != nullptr)
        environment.insert(QStringLiteral("QUILLMERE_TUNABLES_BEFORE"),
                           QString::fromLatin1(row.presetMarker));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    if (row.throughLoader) {
        const QString loader = dynamicLoader();
        ASSERT_FALSE(loader.isEmpty());
        probe.start(loader, {QStringLiteral(HEAP_PROBE)});
    } else {
        probe.start(QStringLiteral(HEAP_PROBE), {});
    }
    ASSERT_TRUE(probe.waitForFinished(10'000));
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(probe.exitCode(), 0);
    const bool again = row.startsAgain && !hugePagesTurnedOff();
    const QByteArray expected = QByteArray("started again: ") + (again ? "yes" : "no")
                                + "\ntunables: " + (row.tunables ? row.tunables : "(unset)")
                                + "\nmarker: (unset)\n";
    EXPECT_EQ(probe.readAllStandardOutput(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ProcessHeapRestart,
    ::testing::Values(RestartCase{"Unset", nullptr, true},
                      RestartCase{"OtherTunables", "glibc.rtld.optional_static_tls=4096", true},
                      RestartCase{"UsersOwnMallocSettings", "glibc.malloc.arena_max=2", false},
                      // /proc/self/exe is the loader then: starting it again would fail.
                      RestartCase{"ThroughTheDynamicLoader", nullptr, false, nullptr, true},
                      // A marker from outside is no second start: its value is not put back.
                      RestartCase{"MarkerFromOutside", nullptr, true, "glibc.malloc.arena_max=1"},
                      RestartCase{"MarkerOfAnotherProcess", "glibc.rtld.optional_static_tls=4096",
                                  true, "1:"}),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
