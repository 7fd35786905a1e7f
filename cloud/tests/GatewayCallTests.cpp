#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/ChatCompletions.h"
#include "cloud/GatewayCall.h"
#include "platform/base/WorkerPool.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

// The program's end: the network workers stop while calls hang on a stalled
// gateway, more of them than the workers take at once. Every call still completes
// once, as cancelled: the running ones because their transfers end, the waiting
// ones because they are dropped. Nothing is left running.
TEST(GatewayCall, StoppingTheWorkersEndsEveryCallAsCancelled) {
    testing::TemporaryHome home;
    testing::TestGateway gateway;
    ASSERT_TRUE(gateway.running());
    gateway.useAsGateway();
    gateway.addFault({{"path", "/v1/chat/completions"}, {"action", "stall"}, {"times", 0}});

    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    constexpr int kCalls = 10;
    std::vector<std::optional<Result<std::string>>> results(kCalls);
    for (auto& result : results) {
        ChatCompletions::Request request{{"tok", "deepseek-v4-flash"}, "你是助手", "你好", 0.2, 256};
        ChatCompletions::complete(request, 60, {}, [&result](Result<std::string> r) { result.emplace(std::move(r)); });
    }
    for (int i = 0; i < 250 && gateway.requests().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(gateway.requests().empty());

    const auto started = std::chrono::steady_clock::now();
    WorkerPool::stopShared();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 10.0);
    const std::size_t sent = gateway.requests().size();
    EXPECT_LT(sent, static_cast<std::size_t>(kCalls));

    ASSERT_TRUE(loop.runUntil([&] {
        for (const auto& result : results)
            if (!result) return false;
        return true;
    }));
    for (const auto& result : results) {
        ASSERT_FALSE(result->ok());
        EXPECT_TRUE(isCancelledError(result->error())) << result->error().message;
    }

    // A call made after the end is not sent and completes as cancelled, on the loop.
    std::optional<Result<int>> late;
    startGatewayCall<int>(
        {}, [&](Result<int> r) { late.emplace(std::move(r)); },
        [](const CancellationToken&) -> Result<int> { return 1; });
    EXPECT_FALSE(late.has_value());
    loop.runUntilIdle();
    ASSERT_TRUE(late.has_value());
    EXPECT_TRUE(!late->ok() && isCancelledError(late->error()));
    EXPECT_EQ(gateway.requests().size(), sent);
}

}  // namespace
}  // namespace sivo
