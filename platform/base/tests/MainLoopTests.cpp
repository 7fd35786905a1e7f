#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/base/MainLoop.h"

using namespace sivo;

namespace {

class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    int read() const { return fds_[0]; }
    int write() const { return fds_[1]; }
    void closeRead() {
        if (fds_[0] >= 0) ::close(std::exchange(fds_[0], -1));
    }
    void closeWrite() {
        if (fds_[1] >= 0) ::close(std::exchange(fds_[1], -1));
    }

private:
    int fds_[2] = {-1, -1};
};

}  // namespace

TEST(ManualMainLoop, TimersFireInVirtualTimeOrder) {
    ManualMainLoop loop;
    std::vector<std::string> log;
    auto record = [&](std::string what) {
        return [&log, &loop, what] { log.push_back(what + "@" + std::to_string(int(loop.now() * 1000))); };
    };

    loop.postAfter(0.5, record("b"));
    loop.postAfter(0.03, record("a"));
    loop.postAfter(0.5, record("c"));  // same time: scheduling order
    loop.postAfter(120, record("late"));
    loop.post(record("posted"));
    // A timer that schedules another within the same advance fires at its own time.
    loop.postAfter(0.1, [&] {
        record("outer")();
        loop.postAfter(0.2, record("inner"));
    });
    EXPECT_EQ(loop.pendingTimers(), 5u);
    EXPECT_TRUE(log.empty());  // nothing runs until the test drives it

    loop.advance(0.5);
    EXPECT_EQ(log, (std::vector<std::string>{"posted@0", "a@30", "outer@100", "inner@300", "b@500", "c@500"}));
    EXPECT_DOUBLE_EQ(loop.now(), 0.5);
    EXPECT_EQ(loop.pendingTimers(), 1u);

    log.clear();
    loop.advance(119.4);
    EXPECT_TRUE(log.empty());
    loop.advance(0.1);
    EXPECT_EQ(log, (std::vector<std::string>{"late@120000"}));
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST(ManualMainLoop, CancelAndRunUntilIdle) {
    ManualMainLoop loop;
    std::vector<int> ran;
    LoopHandle cancelled = loop.postAfter(1, [&] { ran.push_back(1); });
    LoopHandle kept = loop.postAfter(1, [&] { ran.push_back(2); });
    LoopHandle zero = loop.postAfter(0, [&] { ran.push_back(3); });
    // A task that posts more work: all of it runs before runUntilIdle returns.
    loop.post([&] {
        ran.push_back(4);
        loop.post([&] { ran.push_back(5); });
    });
    EXPECT_TRUE(cancelled.isActive());
    cancelled.cancel();
    cancelled.cancel();  // idempotent
    EXPECT_FALSE(cancelled.isActive());
    EXPECT_EQ(loop.pendingTimers(), 2u);

    loop.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<int>{4, 5, 3}));  // due timers fire too; virtual time stays
    EXPECT_FALSE(zero.isActive());
    EXPECT_DOUBLE_EQ(loop.now(), 0);

    loop.advance(5);
    EXPECT_EQ(ran, (std::vector<int>{4, 5, 3, 2}));
    EXPECT_FALSE(kept.isActive());
    kept.cancel();  // after firing: harmless
    EXPECT_FALSE(LoopHandle().isActive());
}

TEST(ManualMainLoop, AStallMovesTheClockAndRunsNothingUntilTheNextRun) {
    ManualMainLoop loop;
    std::vector<double> fired;
    loop.postAfter(0.1, [&] { fired.push_back(loop.now()); });
    loop.post([&] { fired.push_back(-1); });
    loop.stall(0.3);
    EXPECT_TRUE(fired.empty()) << "a blocked thread runs nothing";
    EXPECT_DOUBLE_EQ(loop.now(), 0.3);
    loop.postAfter(0.1, [&] { fired.push_back(loop.now()); });  // due at 0.4
    loop.runUntilIdle();
    EXPECT_EQ(fired, (std::vector<double>{-1, 0.3})) << "the overdue timer fires late, the clock never goes back";
    loop.advance(0.1);
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_DOUBLE_EQ(fired.back(), 0.4);
}

TEST(ManualMainLoop, PostsFromOtherThreadsArriveInOrderThroughRunUntil) {
    ManualMainLoop loop;
    std::vector<int> received;
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < 100; ++i) loop.post([&received, i] { received.push_back(i); });
    });
    EXPECT_TRUE(loop.runUntil([&] { return received.size() == 100; }, 10));
    worker.join();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(received[i], i);
    EXPECT_DOUBLE_EQ(loop.now(), 0);

    // Nothing arrives: gives up after the real-time limit.
    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.05));
}

TEST(ManualMainLoop, WatchesFileDescriptorsUntilCancelled) {
    ManualMainLoop loop;
    Pipe pipe;
    std::string got;
    std::vector<unsigned> events;
    LoopHandle watch = loop.watchFd(pipe.read(), FdReadable, [&](unsigned ready) {
        events.push_back(ready);
        char buffer[64];
        ssize_t n = ::read(pipe.read(), buffer, sizeof buffer);
        if (n > 0) got.append(buffer, size_t(n));
    });

    loop.runUntilIdle();
    EXPECT_TRUE(events.empty());  // nothing to read yet

    ASSERT_EQ(::write(pipe.write(), "hello", 5), 5);
    loop.runUntilIdle();
    EXPECT_EQ(got, "hello");
    EXPECT_EQ(events, std::vector<unsigned>{FdReadable});

    // A writer on another thread: runUntil wakes for the descriptor.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(::write(pipe.write(), " world", 6), 6);
    });
    EXPECT_TRUE(loop.runUntil([&] { return got == "hello world"; }, 10));
    writer.join();

    // The writer going away is reported as a hang-up; the handler cancels.
    events.clear();
    pipe.closeWrite();
    LoopHandle* self = &watch;
    loop.watchFd(pipe.read(), FdReadable, [&](unsigned ready) {
        if (ready & FdHangUp) self->cancel();
    });
    loop.runUntilIdle();
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back() & FdHangUp);
    EXPECT_FALSE(watch.isActive());

    ASSERT_EQ(pipe.write(), -1);
    size_t before = events.size();
    loop.runUntilIdle();
    EXPECT_EQ(events.size(), before);  // cancelled: never called again
}

TEST(ManualMainLoop, MainDefaultsToAProcessWideManualLoop) {
    MainLoop& fallback = MainLoop::main();
    EXPECT_NE(dynamic_cast<ManualMainLoop*>(&fallback), nullptr);
    ManualMainLoop mine;
    {
        ScopedMainLoop scope(mine);
        EXPECT_EQ(&MainLoop::main(), &mine);
    }
    EXPECT_EQ(&MainLoop::main(), &fallback);
}

TEST(GLibMainLoop, RunsPostsTimersAndWatchesOnTheDefaultContext) {
    GLibMainLoop loop;
    std::vector<std::string> log;
    Pipe pipe;

    LoopHandle cancelled = loop.postAfter(0.01, [&] { log.push_back("cancelled"); });
    cancelled.cancel();
    loop.post([&] { log.push_back("first"); });
    loop.post([&] { log.push_back("second"); });
    LoopHandle watch;
    watch = loop.watchFd(pipe.read(), FdReadable, [&](unsigned ready) {
        char c;
        if ((ready & FdReadable) && ::read(pipe.read(), &c, 1) == 1) log.push_back(std::string("read ") + c);
        watch.cancel();
        loop.postAfter(0.05, [&] {
            log.push_back("timer");
            loop.quit();
        });
    });
    std::thread worker([&] { loop.post([&] { EXPECT_EQ(::write(pipe.write(), "x", 1), 1); }); });
    auto safety = loop.postAfter(10, [&] {
        ADD_FAILURE() << "the loop did not stop";
        loop.quit();
    });
    double started = loop.now();
    loop.run();
    worker.join();
    safety.cancel();

    EXPECT_GE(loop.now() - started, 0.04);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], "first");
    EXPECT_EQ(log[1], "second");
    EXPECT_EQ(log[2], "read x");
    EXPECT_EQ(log[3], "timer");
}

TEST(GLibMainLoop, FrameWorkGoesOneTaskAPassAndNeverAheadOfWaitingInput) {
    GLibMainLoop loop;
    std::vector<std::string> log;
    Pipe pipe;
    LoopHandle watch = loop.watchFd(pipe.read(), FdReadable, [&](unsigned) {
        char c;
        if (::read(pipe.read(), &c, 1) == 1) log.push_back("key");
    });
    // A key comes in while the first frame slice draws: it is answered before the
    // next slice, and plain work posted after the frames runs before them too.
    loop.postFrame([&] {
        log.push_back("frame 1");
        EXPECT_EQ(::write(pipe.write(), "k", 1), 1);
    });
    loop.postFrame([&] { log.push_back("frame 2"); });
    LoopHandle dropped = loop.postFrameAfter(0.001, [&] { log.push_back("cancelled frame"); });
    loop.postFrameAfter(0.02, [&] {
        log.push_back("timed frame");
        loop.quit();
    });
    loop.post([&] { log.push_back("task"); });
    dropped.cancel();
    auto safety = loop.postAfter(10, [&] {
        ADD_FAILURE() << "the loop did not stop";
        loop.quit();
    });
    loop.run();
    safety.cancel();
    EXPECT_EQ(log, (std::vector<std::string>{"task", "frame 1", "key", "frame 2", "timed frame"}));
}
