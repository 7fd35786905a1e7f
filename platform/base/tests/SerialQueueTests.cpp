#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/SerialQueue.h"

namespace {

using sivo::SerialQueue;

TEST(SerialQueue, RunsTasksInQueueOrderOffTheCallersThread) {
    std::vector<int> order;
    std::atomic<bool> onCaller{false};
    const auto caller = std::this_thread::get_id();
    {
        SerialQueue queue("sivo.test.queue");
        EXPECT_FALSE(queue.isCurrent());
        // Several producers; each one's tasks keep their order.
        std::mutex orderLock;
        std::vector<std::thread> producers;
        for (int p = 0; p < 4; ++p) {
            producers.emplace_back([&, p] {
                for (int i = 0; i < 100; ++i) {
                    queue.async([&, value = p * 1000 + i] {
                        if (std::this_thread::get_id() == caller) onCaller = true;
                        std::lock_guard<std::mutex> guard(orderLock);
                        order.push_back(value);
                    });
                }
            });
        }
        for (auto& producer : producers) producer.join();
        bool ranOnQueue = false;
        queue.sync([&] { ranOnQueue = queue.isCurrent(); });
        EXPECT_TRUE(ranOnQueue);
        EXPECT_EQ(order.size(), 400u);  // sync waited for everything before it
        queue.async([&] { order.push_back(-1); });
    }  // the destructor runs what is still queued
    ASSERT_EQ(order.size(), 401u);
    EXPECT_EQ(order.back(), -1);
    EXPECT_FALSE(onCaller);
    for (int p = 0; p < 4; ++p) {
        int last = -1;
        for (int value : order) {
            if (value / 1000 != p || value < 0) continue;
            EXPECT_GT(value, last);
            last = value;
        }
    }
}

}  // namespace
