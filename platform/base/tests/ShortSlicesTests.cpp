#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "platform/base/ShortSlices.h"
#include "testing/doubles/ThreadSlice.h"

using namespace sivo;

namespace {

using sivo::testing::threadSlice;

// On a thread of its own, so the test process keeps its scheduling.
TEST(ShortSlices, TheCallingThreadGetsTheShortestSliceAndKeepsItsNiceValue) {
    std::optional<long> slice;
    int niceBefore = 0, niceAfter = 0;
    std::thread([&] {
        const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
        // A thread already made nicer stays as nice: its share is not raised.
        ::setpriority(PRIO_PROCESS, thread, 5);
        niceBefore = ::getpriority(PRIO_PROCESS, thread);
        askForShortSlices();
        niceAfter = ::getpriority(PRIO_PROCESS, thread);
        slice = threadSlice();
    }).join();
    EXPECT_EQ(niceAfter, niceBefore);
    if (slice) {
        EXPECT_EQ(*slice, 100'000);
    }
}

}  // namespace
