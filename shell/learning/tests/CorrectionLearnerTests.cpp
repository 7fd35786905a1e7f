#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LearnerFixture.h"

namespace sivo::learning {
namespace {

using test::LearnerFixture;

// Not signed in, a settled watch with a real correction ends in this line: it
// marks the moment the learner settled.
constexpr const char* kSettled = "learn 未登录，复盘不可用";
constexpr const char* kMeaningless = "learn 区域无实质编辑（没改 / 纯追加 / 全删 / 超长），不复盘";

class Watch : public LearnerFixture {};

TEST_F(Watch, AKeyInsideTheWindowSettlesAfterFiveQuietSecondsAndOneAfterItDiscards) {
    open();
    advance(100);
    dictate("张伟明天来开会");
    ASSERT_TRUE(learner_->watch());
    EXPECT_DOUBLE_EQ(learner_->watch()->startedAt(), 100);

    // A key at 89 s, then silence: the watch settles at 94 s.
    advance(89);
    learner_->noteKeyDown();
    document_->setText("章伟明天来开会", {1, 0});
    advance(4.9);
    EXPECT_TRUE(learner_->watch());
    EXPECT_FALSE(logged(kSettled));
    advance(0.1);
    EXPECT_FALSE(learner_->watch());
    EXPECT_EQ(times(kSettled), 1u);
    EXPECT_TRUE(logged("learn 结算走 IMK 读回（7 字，区域 7 字）"));

    // A key 90.5 s after the commit discards the watch with no read-back.
    document_->setText("", {0, 0});
    dictate("张伟明天来开会");
    const int generation = learner_->generation();
    advance(90.5);
    learner_->noteKeyDown();
    EXPECT_FALSE(learner_->watch());
    EXPECT_FALSE(learner_->hasPendingSettle());
    EXPECT_EQ(learner_->generation(), generation + 1);
    learner_->settle(false);
    EXPECT_EQ(times("learn 结算走"), 1u);

    // So does a typed commit that late; inside the window one counts as activity.
    dictate("张伟明天来开会");
    advance(91);
    learner_->noteTypedCommit("章", "zhang");
    EXPECT_FALSE(learner_->watch());
}

TEST_F(Watch, ComposingDefersTheTimedSettleButNotADeactivation) {
    open();
    bool composing = true;
    learner_->isComposing = [&] { return composing; };
    dictate("张伟明天来开会");
    retype(0, 1, "章", "zhang");
    for (int step = 0; step < 3; ++step) {
        advance(5);
        EXPECT_TRUE(learner_->watch()) << step;
        EXPECT_TRUE(learner_->hasPendingSettle());
    }
    composing = false;
    advance(5);
    EXPECT_FALSE(learner_->watch());
    EXPECT_EQ(times(kSettled), 1u);

    // Deactivation settles at once, composing or not.
    composing = true;
    document_->setText("", {0, 0});
    dictate("张伟明天来开会");
    retype(0, 1, "章", "zhang");
    learner_->settle(false);
    EXPECT_FALSE(learner_->watch());
    EXPECT_FALSE(learner_->hasPendingSettle());
    EXPECT_EQ(times(kSettled), 2u);
}

TEST_F(Watch, AWatchWithoutActivityIsDroppedSilentlyAndTheNextCommitSettlesTheLast) {
    open();
    dictate("张伟明天来开会");
    advance(600);  // no activity: the watch never expires by itself
    ASSERT_TRUE(learner_->watch());
    learner_->settle(true);
    EXPECT_FALSE(learner_->watch());
    EXPECT_EQ(debugLog().find("learn 结算"), std::string::npos);
    EXPECT_FALSE(logged("双通道"));

    // A new voice commit settles the open watch first; an empty one opens none.
    document_->setText("", {0, 0});
    dictate("张伟明天来开会");
    retype(0, 1, "章", "zhang");
    document_->setText(document_->text(), {7, 0});
    dictate("下一句");
    EXPECT_EQ(times(kSettled), 1u);
    ASSERT_TRUE(learner_->watch());
    EXPECT_EQ(learner_->watch()->original(), "下一句");
    learner_->voiceWillCommit("", "", document_);
    EXPECT_FALSE(learner_->watch());
}

TEST_F(Watch, The33rdTypedCommitIsNotKeptButRestartsTheQuietTime) {
    open();
    dictate("张伟明天来开会");
    for (int i = 0; i < 33; ++i) {
        advance(1);
        learner_->noteTypedCommit("字" + std::to_string(i), "zi");
    }
    ASSERT_TRUE(learner_->watch());
    EXPECT_EQ(learner_->watch()->typedCommits().size(), 32u);
    EXPECT_EQ(learner_->watch()->typedCommits().back().text, "字31");
    EXPECT_DOUBLE_EQ(*learner_->watch()->lastActivityAt(), 33);
    advance(4.9);
    EXPECT_TRUE(learner_->watch());
    advance(0.1);
    EXPECT_FALSE(learner_->watch());
}

class Anchors : public LearnerFixture {};

TEST_F(Anchors, TheMarkedRangeWinsAndTheContextsAreCutTo32UnitsOrTheDocumentsEnds) {
    struct Case {
        const char* name;
        std::string before, after;
        std::string pre, post;  // the contexts the watch should keep
    };
    const std::string forty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
    const std::vector<Case> cases{
        {"an empty document", "", "", "", ""},
        {"text on both sides", "会议纪要：", "。谢谢", "会议纪要：", "。谢谢"},
        {"long text on both sides", forty, forty, text::graphemeSuffix(forty, 32), text::graphemePrefix(forty, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto at = static_cast<imk::Index>(text::utf16Length(c.before));
        open(c.before + c.after, {at, 0});
        // The draft is marked; the caret sits inside it, one unit in.
        document_->setMarkedText("张伟来了", {1, 0}, imk::Range::notFound());
        ASSERT_NE(document_->selectedRange(), document_->markedRange());
        learner_->voiceWillCommit("章伟明天来", "张伟明天来", document_);
        ASSERT_TRUE(learner_->watch());
        EXPECT_TRUE(learner_->imkAnchored());
        EXPECT_EQ(learner_->watch()->insertLocation(), at);
        EXPECT_EQ(learner_->watch()->preContext(), c.pre);
        EXPECT_EQ(learner_->watch()->postContext(), c.post);
        EXPECT_TRUE(logged("learn watch 建立 imk锚 loc=" + std::to_string(at) +
                           " pre=" + std::to_string(text::graphemeCount(c.pre)) +
                           " post=" + std::to_string(text::graphemeCount(c.post)) + " 原文 5 字"));
        learner_->voiceWillCommit("", "", document_);
    }
}

TEST_F(Anchors, TheReadBackCoversTheContextsTheTextAnd64UnitsMore) {
    // A tail in which no 32 units repeat, so the post-context is found once.
    std::string tail;
    for (int i = 0; tail.size() < 100; ++i) tail += std::to_string(i) + ",";
    open("会议纪要：" + tail, {5, 0});
    dictate("张伟明天来开会");
    retype(5, 1, "章", "zhang");
    learner_->settle(false);
    // P = 5, O = 7, Q = 32: from 0, 5 + 7 + 32 + 64 units.
    EXPECT_TRUE(logged("learn 结算走 IMK 读回（108 字，区域 7 字）"));
    EXPECT_TRUE(logged(kSettled));

    // Near the document's end the window is cut to what is there.
    open("", {0, 0});
    dictate("张伟明天来开会");
    retype(0, 1, "章", "zhang");
    learner_->settle(false);
    EXPECT_TRUE(logged("learn 结算走 IMK 读回（7 字，区域 7 字）"));
}

TEST_F(Anchors, WithoutAPositionTheAccessibilityAnchorTakenAQuarterSecondLaterServes) {
    open("会议纪要：", {5, 0});
    document_->reportsSelection = false;
    dictate("张伟明天来开会", "", false);
    EXPECT_FALSE(learner_->imkAnchored());
    EXPECT_TRUE(logged("learn watch 建立（IMK 无位置，仅候 AX 锚）原文 7 字"));
    EXPECT_EQ(learner_->watch()->insertLocation(), 0);
    EXPECT_EQ(learner_->watch()->preContext(), "");
    advance(0.24);
    EXPECT_FALSE(learner_->hasAXAnchor());
    advance(0.01);
    EXPECT_TRUE(learner_->hasAXAnchor());
    EXPECT_TRUE(logged("learn AX 锚就位 loc=5 pre=5 post=0"));

    retype(5, 1, "章", "zhang");
    learner_->settle(false);
    EXPECT_FALSE(logged("learn 结算走 AX"));  // on a task of its own
    loop_.runUntilIdle();
    EXPECT_TRUE(logged("learn 结算走 AX 锚（IMK 读回失败，AX 区域 7 字）"));
    EXPECT_TRUE(logged(kSettled));
}

TEST_F(Anchors, ContextsEditedAwayLeaveBothChannelsWithoutTheRegion) {
    open("会议纪要：", {5, 0});
    dictate("张伟明天来开会");
    advance(0.3);
    ASSERT_TRUE(learner_->hasAXAnchor());
    // The text before the commit changed too: neither channel finds its pre-context.
    edit("会议记录：章伟明天来开会");
    learner_->settle(false);
    loop_.runUntilIdle();
    EXPECT_TRUE(logged("learn 双通道均不可用（IMK 读回锚定失位，AX 锚在但读回/锚定失败），本次放弃"));
    EXPECT_FALSE(logged(kSettled));
}

TEST_F(Anchors, ADiscardBeforeAQuarterSecondTakesNoAnchorAndAMissingAnchorIsSaid) {
    open();
    document_->reportsSelection = false;
    dictate("张伟明天来开会", "", false);
    advance(0.1);
    learner_->settle(false);  // no activity: discarded
    advance(1);
    EXPECT_FALSE(logged("learn AX"));

    // No focused element: the anchor fails, and so does the settle.
    desktop_.app("com.apple.TextEdit")->accessibility().focused = nullptr;
    dictate("张伟明天来开会", "", false);
    advance(0.25);
    EXPECT_TRUE(logged("learn AX 锚捕获失败：无聚焦元素"));
    learner_->noteKeyDown();
    learner_->settle(false);
    EXPECT_TRUE(logged("learn 双通道均不可用（imk锚=false 读回=false ax锚=false），本次放弃"));
}

TEST_F(Anchors, AnAnchorWhoseTextBeforeTheCaretIsNotTheCommitIsRefused) {
    open("会议纪要：", {5, 0});
    dictate("张伟明天来开会");
    document_->setText("会议纪要：张伟明天", {9, 0});  // the user typed over it at once
    advance(0.25);
    EXPECT_FALSE(learner_->hasAXAnchor());
    EXPECT_TRUE(logged("learn AX 锚捕获失败：光标 9 前回读不等于上屏原文"));
}

class Regions : public LearnerFixture {};

TEST_F(Regions, UnchangedAddedToOrDeletedTextIsNotReflectedOn) {
    struct Case {
        const char* name;
        std::string after;  // the document once the user is done
    };
    const std::vector<Case> cases{
        {"unchanged", "前文。张伟明天来开会。后文"},
        {"text added after it", "前文。张伟明天来开会吧。后文"},
        {"text added before it", "前文。嗯张伟明天来开会。后文"},
        {"deleted", "前文。。后文"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = times(kMeaningless);
        open("前文。。后文", {3, 0});
        dictate("张伟明天来开会");
        edit(c.after);
        learner_->settle(false);
        EXPECT_EQ(times(kMeaningless), before + 1);
    }
    EXPECT_FALSE(logged(kSettled));
}

}  // namespace
}  // namespace sivo::learning
