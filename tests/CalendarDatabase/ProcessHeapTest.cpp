// The heap's settings join what GLIBC_TUNABLES already says, and never override the user's
// own settings of malloc.

#include "CalendarDatabase/ProcessHeap.h"

#include <gtest/gtest.h>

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

} // namespace
