#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/ShortSlices.h"

using namespace sivo;

namespace {

// This thread's scheduling slice in nanoseconds, where the kernel lets a thread
// choose it (6.12 on) and says what it is.
std::optional<long> threadSlice() {
    utsname name{};
    int major = 0, minor = 0;
    if (::uname(&name) != 0 || std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return std::nullopt;
    if (major < 6 || (major == 6 && minor < 12)) return std::nullopt;
    std::ifstream sched("/proc/thread-self/sched");
    std::string line;
    while (std::getline(sched, line))
        if (line.rfind("se.slice", 0) == 0) return std::atol(line.c_str() + line.find(':') + 1);
    return std::nullopt;
}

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
