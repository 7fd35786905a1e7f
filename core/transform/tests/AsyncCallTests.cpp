#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/transform/AsyncCompletion.h"
#include "testing/doubles/ScriptedSpeechRecognizer.h"
#include "testing/doubles/ScriptedTextTransformer.h"

namespace sivo {
namespace {

// Records what a call delivered, in order.
struct Recorder {
    std::vector<std::string> partials;
    std::optional<Result<std::string>> result;
    int completions = 0;

    Completion<std::string> completion() {
        return [this](Result<std::string> r) {
            ++completions;
            result = std::move(r);
        };
    }
    BatchSpeechRecognizer::PartialHandler onPartial() {
        return [this](const std::string& p) { partials.push_back(p); };
    }
    std::string text() const { return result && result->ok() ? result->value() : "<none>"; }
};

class AsyncCallTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
};

using CallDeliveryTest = AsyncCallTest;

TEST_F(CallDeliveryTest, DeliversOnTheLoopNeverInsideTheCall) {
    Recorder r;
    postCompletion<std::string>({}, r.completion(), std::string("done"));
    EXPECT_EQ(r.completions, 0);
    loop.runUntilIdle();
    EXPECT_EQ(r.completions, 1);
    EXPECT_EQ(r.text(), "done");
}

TEST_F(CallDeliveryTest, CancelBeforeDeliveryGivesTheCancelledError) {
    Recorder r;
    CancellationSource cancel;
    CallDelivery<std::string> call(cancel.token(), r.completion(), r.onPartial());
    call.progress("par");
    call.complete(std::string("done"));
    cancel.cancel();
    loop.runUntilIdle();
    EXPECT_TRUE(r.partials.empty());
    ASSERT_EQ(r.completions, 1);
    ASSERT_FALSE(r.result->ok());
    EXPECT_TRUE(isCancelledError(r.result->error()));
}

TEST_F(CallDeliveryTest, CompletesOnceAndDropsProgressAfterwards) {
    Recorder r;
    CallDelivery<std::string> call({}, r.completion(), r.onPartial());
    call.progress("a");
    call.complete(std::string("first"));
    call.progress("late");
    call.complete(Error{"test", 1, "second"});
    loop.runUntilIdle();
    EXPECT_EQ(r.partials, std::vector<std::string>{"a"});
    EXPECT_EQ(r.completions, 1);
    EXPECT_EQ(r.text(), "first");
}

TEST_F(CallDeliveryTest, WorkerThreadsPostBackToTheLoop) {
    Recorder r;
    CallDelivery<std::string> call({}, r.completion(), r.onPartial());
    std::thread worker([call] {
        call.progress("1");
        call.progress("12");
        call.complete(std::string("123"));
    });
    worker.join();
    EXPECT_EQ(r.completions, 0);
    EXPECT_TRUE(loop.runUntil([&] { return r.completions == 1; }));
    EXPECT_EQ(r.partials, (std::vector<std::string>{"1", "12"}));
    EXPECT_EQ(r.text(), "123");
}

TEST_F(CallDeliveryTest, CallsWithoutAValueFollowTheSameShape) {
    int done = 0;
    std::optional<Result<void>> last;
    CancellationSource cancel;
    CallDelivery<void> call(cancel.token(), [&](Result<void> r) {
        ++done;
        last = std::move(r);
    });
    call.complete(Result<void>());
    loop.runUntilIdle();
    ASSERT_EQ(done, 1);
    EXPECT_TRUE(last->ok());

    postCompletion<void>(
        cancel.token(), [&](Result<void> r) { last = std::move(r); }, Result<void>());
    cancel.cancel();
    loop.runUntilIdle();
    ASSERT_FALSE(last->ok());
    EXPECT_TRUE(isCancelledError(last->error()));
}

using ScriptedTextTransformerTest = AsyncCallTest;

TEST_F(ScriptedTextTransformerTest, ScriptedRepliesArriveInVirtualTime) {
    ScriptedTextTransformer transformer;
    transformer.willReply(std::string("Hello"), 1.5);
    transformer.willReply(Error{"gateway", 402, "余额不足"});

    TransformContext context;
    context.habits = {"no exclamation marks"};
    Recorder first, second;
    transformer.transform("你好", TransformIntent::translate, context, {}, first.completion());
    transformer.transform("再见", TransformIntent::polish, {}, {}, second.completion());

    ASSERT_EQ(transformer.calls().size(), 2u);
    EXPECT_EQ(transformer.calls()[0].text, "你好");
    EXPECT_EQ(transformer.calls()[0].intent, TransformIntent::translate);
    EXPECT_EQ(transformer.calls()[0].context, context);

    loop.runUntilIdle();
    EXPECT_EQ(first.completions, 0);
    ASSERT_EQ(second.completions, 1);
    EXPECT_EQ(second.result->error().code, 402);
    loop.advance(1.4);
    EXPECT_EQ(first.completions, 0);
    loop.advance(0.1);
    EXPECT_EQ(first.text(), "Hello");
}

TEST_F(ScriptedTextTransformerTest, UnscriptedCallsWaitForTheTest) {
    ScriptedTextTransformer transformer;
    Recorder r;
    CancellationSource cancel;
    transformer.transform("draft", TransformIntent::translate, {}, cancel.token(), r.completion());
    loop.advance(60);
    EXPECT_EQ(r.completions, 0);
    EXPECT_TRUE(transformer.isWaiting(0));

    cancel.cancel();  // the caller moved on; the late answer must not reach it as a result
    EXPECT_TRUE(transformer.reply(0, std::string("too late")));
    EXPECT_FALSE(transformer.reply(0, std::string("again")));
    EXPECT_FALSE(transformer.reply(7, std::string("no such call")));
    loop.runUntilIdle();
    ASSERT_EQ(r.completions, 1);
    EXPECT_TRUE(isCancelledError(r.result->error()));
}

using ScriptedSpeechRecognizerTest = AsyncCallTest;

TEST_F(ScriptedSpeechRecognizerTest, PartialsThenResult) {
    ScriptedSpeechRecognizer recognizer;
    recognizer.willReply({{{0.5, "今天"}, {1.0, "今天天气"}}, std::string("今天天气很好"), 1.0});
    Recorder r;
    recognizer.transcribe({1, 2, 3}, {}, r.onPartial(), r.completion());
    EXPECT_EQ(recognizer.calls()[0].wav, (std::vector<std::uint8_t>{1, 2, 3}));

    loop.advance(0.5);
    EXPECT_EQ(r.partials, std::vector<std::string>{"今天"});
    loop.advance(0.5);
    EXPECT_EQ(r.partials, (std::vector<std::string>{"今天", "今天天气"}));
    EXPECT_EQ(r.text(), "今天天气很好");
}

TEST_F(ScriptedSpeechRecognizerTest, CancelStopsPartialsAndEndsWithCancelled) {
    ScriptedSpeechRecognizer recognizer;
    recognizer.willReply({{{0.5, "一"}, {1.5, "一二"}}, std::string("一二三"), 2.0});
    Recorder r;
    CancellationSource cancel;
    recognizer.transcribe({}, cancel.token(), r.onPartial(), r.completion());
    loop.advance(1.0);
    cancel.cancel();
    loop.advance(5.0);
    EXPECT_EQ(r.partials, std::vector<std::string>{"一"});
    ASSERT_EQ(r.completions, 1);
    EXPECT_TRUE(isCancelledError(r.result->error()));
}

TEST_F(ScriptedSpeechRecognizerTest, DrivenByHandAndNoPartialAfterTheEnd) {
    ScriptedSpeechRecognizer recognizer;
    Recorder r;
    recognizer.transcribe({}, {}, r.onPartial(), r.completion());
    EXPECT_TRUE(recognizer.partial(0, "a"));
    EXPECT_TRUE(recognizer.finish(0, Error{"gateway", 500, "识别失败"}));
    EXPECT_FALSE(recognizer.partial(0, "b"));
    EXPECT_FALSE(recognizer.finish(0, std::string("x")));
    loop.runUntilIdle();
    EXPECT_EQ(r.partials, std::vector<std::string>{"a"});
    ASSERT_EQ(r.completions, 1);
    EXPECT_EQ(r.result->error().message, "识别失败");
}

}  // namespace
}  // namespace sivo
