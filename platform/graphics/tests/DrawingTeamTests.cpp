// Work run together on the drawing helpers: each index once, on more than one thread
// where the process may use more than one processor, and calls that meet run alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/graphics/DrawingTeam.h"

namespace sivo {
namespace {

TEST(DrawTogether, RunsEveryIndexOnceWhateverTheCount) {
    for (const std::size_t count : {0u, 1u, 2u, 3u, 61u, 500u}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> runs(count);
        drawTogether(count, [&](std::size_t i) { ++runs[i]; });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    }
}

// With a helper, the first index taken waits for another to start: only a second
// thread can start it. (The wait is bounded so that running alone fails rather
// than hangs.)
TEST(DrawTogether, AHelperTakesWorkWhileTheCallerIsBusy) {
    if (drawingHelpers() == 0) GTEST_SKIP() << "one processor only";
    std::mutex mutex;
    std::condition_variable started;
    int running = 0;
    bool met = false;
    std::set<std::thread::id> threads;
    drawTogether(2, [&](std::size_t) {
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        ++running;
        started.notify_all();
        met |= started.wait_for(lock, std::chrono::seconds(30), [&] { return running == 2; });
    });
    EXPECT_TRUE(met);
    EXPECT_EQ(threads.size(), 2u);
}

// Work that calls again, and callers on two threads at once, all finish with every
// index run once.
TEST(DrawTogether, CallsThatMeetRunEveryIndexOnce) {
    constexpr std::size_t outer = 8, inner = 16;
    std::vector<std::atomic<int>> nested(outer * inner);
    drawTogether(outer, [&](std::size_t i) {
        drawTogether(inner, [&](std::size_t j) { ++nested[i * inner + j]; });
    });
    for (std::size_t i = 0; i < nested.size(); ++i) EXPECT_EQ(nested[i].load(), 1) << i;

    std::vector<std::atomic<int>> a(300), b(300);
    std::thread other([&] {
        for (int round = 0; round < 20; ++round) drawTogether(b.size() / 20, [&](std::size_t i) { ++b[round * 15 + i]; });
    });
    for (int round = 0; round < 20; ++round) drawTogether(a.size() / 20, [&](std::size_t i) { ++a[round * 15 + i]; });
    other.join();
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].load(), 1) << i;
        EXPECT_EQ(b[i].load(), 1) << i;
    }
}

}  // namespace
}  // namespace sivo
