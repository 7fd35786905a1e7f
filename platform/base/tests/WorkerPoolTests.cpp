#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/WorkerPool.h"

using namespace sivo;

namespace {

// A gate the test opens; work waits at it (or until its pool stops).
class Gate {
public:
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // True when opened, false when `stopping` was cancelled first.
    bool pass(const CancellationToken& stopping) {
        std::unique_lock guard(lock_);
        while (!open_) {
            if (stopping.isCancelled()) return false;
            changed_.wait_for(guard, std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

template <class Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TEST(WorkerPool, RunsWorkOffTheCallingThreadWithAtMostItsSizeAtOnce) {
    WorkerPool pool(2);
    EXPECT_EQ(pool.threadCount(), 0u);  // threads come with work

    Gate gate;
    std::atomic<int> running{0}, most{0}, finished{0};
    std::mutex lock;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 5; ++i) {
        pool.post([&](const CancellationToken& stopping) {
            int now = ++running;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            {
                std::lock_guard guard(lock);
                threads.push_back(std::this_thread::get_id());
            }
            EXPECT_TRUE(gate.pass(stopping));
            --running;
            ++finished;
        });
    }
    ASSERT_TRUE(eventually([&] { return running == 2; }));
    gate.open();
    ASSERT_TRUE(eventually([&] { return finished == 5; }));

    EXPECT_EQ(most, 2);
    EXPECT_EQ(pool.threadCount(), 2u);
    for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(WorkerPool, StoppingDropsWaitingWorkAndEndsRunningWorkThroughItsToken) {
    std::vector<std::string> log;  // written by the test thread and, in turn, by one worker
    std::mutex lock;
    auto note = [&](std::string what) {
        std::lock_guard guard(lock);
        log.push_back(std::move(what));
    };

    Gate never;
    std::atomic<bool> started{false};
    WorkerPool pool(1);
    pool.post(
        [&](const CancellationToken& stopping) {
            started = true;
            EXPECT_FALSE(never.pass(stopping));
            note("running work ended");
        },
        [&] { note("running work dropped"); });
    pool.post([&](const CancellationToken&) { note("waiting work ran"); }, [&] { note("waiting work dropped"); });
    ASSERT_TRUE(eventually([&] { return started.load(); }));

    pool.stop();  // returns once the running work has ended
    EXPECT_TRUE(pool.isStopped());
    EXPECT_EQ(log, (std::vector<std::string>{"waiting work dropped", "running work ended"}));

    // Work posted later is dropped at once, on the posting thread.
    std::thread::id droppedOn;
    pool.post([&](const CancellationToken&) { note("late work ran"); },
              [&] { droppedOn = std::this_thread::get_id(); });
    EXPECT_EQ(droppedOn, std::this_thread::get_id());
    EXPECT_EQ(log.size(), 2u);
    pool.stop();  // again: nothing left to do
}

TEST(WorkerPool, SharedPoolsStopTogetherAndStayStopped) {
    Gate never;
    std::atomic<int> started{0}, ended{0};
    for (auto purpose : {WorkerPool::Purpose::network, WorkerPool::Purpose::files}) {
        WorkerPool::shared(purpose).post([&](const CancellationToken& stopping) {
            ++started;
            EXPECT_FALSE(never.pass(stopping));
            ++ended;
        });
    }
    ASSERT_TRUE(eventually([&] { return started == 2; }));
    EXPECT_EQ(&WorkerPool::shared(WorkerPool::Purpose::network), &WorkerPool::shared(WorkerPool::Purpose::network));
    EXPECT_NE(&WorkerPool::shared(WorkerPool::Purpose::network), &WorkerPool::shared(WorkerPool::Purpose::files));

    WorkerPool::stopShared();
    EXPECT_EQ(ended, 2);
    // A pool first asked for after the end takes no work either.
    EXPECT_TRUE(WorkerPool::shared(WorkerPool::Purpose::media).isStopped());
    bool dropped = false;
    WorkerPool::shared(WorkerPool::Purpose::network).post([](const CancellationToken&) {}, [&] { dropped = true; });
    EXPECT_TRUE(dropped);
}

TEST(CancellationToken, EitherIsCancelledByAnyOfItsTokens) {
    CancellationSource a, b, c;
    const CancellationToken none;
    EXPECT_FALSE(CancellationToken::either(none, none).isCancelled());

    auto ab = CancellationToken::either(a.token(), b.token());
    auto abc = CancellationToken::either(ab, c.token());
    auto withNone = CancellationToken::either(none, c.token());
    EXPECT_FALSE(ab.isCancelled());
    EXPECT_FALSE(abc.isCancelled());

    c.cancel();
    EXPECT_FALSE(ab.isCancelled());
    EXPECT_TRUE(abc.isCancelled());
    EXPECT_TRUE(withNone.isCancelled());

    b.cancel();
    EXPECT_TRUE(ab.isCancelled());
    EXPECT_FALSE(a.token().isCancelled());
}
