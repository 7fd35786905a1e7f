#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ipc/Pasteboard.h"
#include "shell/chrome/StatusChipPanel.h"
#include "shell/ports/TextTransformerSource.h"
#include "shell/selection/SelectionTranslator.h"
#include "support/SelectionFixture.h"
#include "testing/doubles/ScriptedTextTransformer.h"

namespace sivo {
namespace {

using imk::Range;
using testing::ScriptedApp;

// The language model of a signed-in account, as the test scripts it.
struct ScriptedSource final : TextTransformerSource {
    std::shared_ptr<ScriptedTextTransformer> model = std::make_shared<ScriptedTextTransformer>();
    bool signedIn = true;
    std::shared_ptr<TextTransformer> transformer() override { return signedIn ? model : nullptr; }
};

class Translator : public testing::SelectionFixture {
protected:
    void SetUp() override {
        SelectionFixture::SetUp();
        TextTransformerSource::setShared(source);
    }
    void TearDown() override {
        TextTransformerSource::setShared(nullptr);
        SelectionFixture::TearDown();
    }

    StatusChipPanel& chip() { return StatusChipPanel::shared(); }
    bool chipShown() { return chip().panel().panel().isVisible(); }
    // The chip shows `text` now and is gone `seconds` later.
    void expectChipFor(const std::string& text, double seconds) {
        EXPECT_EQ(chip().text(), text);
        EXPECT_TRUE(chipShown());
        loop.advance(seconds - 0.01);
        EXPECT_TRUE(chipShown()) << text;
        loop.advance(0.01 + 0.21);
        EXPECT_FALSE(chipShown()) << text;
    }
    const std::vector<ScriptedTextTransformer::Call>& calls() { return source->model->calls(); }

    std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
    std::shared_ptr<selection::SelectionTranslator> translator = selection::SelectionTranslator::create();
    Rect caret{200, 600, 9, 18};
};

TEST_F(Translator, TheSelectionIsReplacedThroughTheInputMethodAndTheChipGoesAtOnce) {
    auto client = std::make_shared<imk::DocumentClient>("com.apple.TextEdit", "hello world", Range{6, 5});
    source->model->willReply(std::string("世界"), 1.0);
    ASSERT_TRUE(translator->translate(client, {6, 5}, caret));
    EXPECT_TRUE(translator->busy());
    EXPECT_EQ(chip().text(), "译…");
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].text, "world");
    EXPECT_EQ(calls()[0].intent, TransformIntent::translate);
    EXPECT_EQ(calls()[0].context.host, HostAppProfile::defaultProfile());
    loop.advance(1);
    EXPECT_EQ(client->text(), "hello 世界");
    EXPECT_EQ(client->calls().back()["replacement"], nlohmann::json::array({6, 5}));
    EXPECT_FALSE(translator->busy());
    loop.advance(0.25);
    EXPECT_FALSE(chipShown()) << "hidden on success, not left for its 30 s";
}

TEST_F(Translator, WhatTheGestureCannotTakeAndWhatItTakesWithoutARequest) {
    auto client = std::make_shared<imk::DocumentClient>("com.apple.TextEdit", " \n\t", Range{0, 3});
    EXPECT_FALSE(translator->translate(client, {0, 3}, caret)) << "white space only: the gesture goes on";
    EXPECT_FALSE(translator->translate(client, {9, 1}, caret)) << "no text there";

    std::string atLimit;
    for (int i = 0; i < 2000; ++i) atLimit += "字";
    client->setText(atLimit + "多", {0, 2001});
    ASSERT_TRUE(translator->translate(client, {0, 2001}, caret));
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(translator->busy());
    expectChipFor("选区超过 2000 字，请分段翻译", 2.5);

    source->signedIn = false;
    ASSERT_TRUE(translator->translate(client, {0, 2000}, caret));
    EXPECT_TRUE(calls().empty());
    expectChipFor("未登录：请在设置台登录 Sivo 账号后再使用翻译", 3);

    source->signedIn = true;
    ASSERT_TRUE(translator->translate(client, {0, 2000}, caret));
    ASSERT_EQ(calls().size(), 1u) << "2000 characters are translated";
    EXPECT_EQ(calls()[0].text, atLimit);
    // A second double tap while it runs changes nothing.
    EXPECT_TRUE(translator->translate(client, {0, 2001}, caret));
    translator->translateFallback("字", client, caret);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(chip().text(), "译…");
}

TEST_F(Translator, FailuresLeaveTheSelectionAsItWas) {
    struct Case {
        const char* name;
        Result<std::string> reply;
        std::string chip;
        double seconds;
    };
    std::string long80;
    for (int i = 0; i < 80; ++i) long80 += "错";
    const std::vector<Case> cases{
        {"an empty translation", std::string(), "翻译输出为空，已放弃", 2.5},
        {"a failed request", Error{"chat", 0, long80}, "翻译失败：" + long80.substr(0, 60 * 3), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<imk::DocumentClient>("com.apple.TextEdit", "hello world", Range{6, 5});
        source->model->willReply(c.reply, 0.5);
        ASSERT_TRUE(translator->translate(client, {6, 5}, caret));
        loop.advance(0.5);
        EXPECT_EQ(client->text(), "hello world");
        EXPECT_FALSE(translator->busy());
        expectChipFor(c.chip, c.seconds);
    }
}

TEST_F(Translator, ASelectionThatChangedMeanwhileIsNotOverwritten) {
    struct Case {
        const char* name;
        std::function<void(imk::DocumentClient&)> edit;
    };
    const std::vector<Case> cases{
        {"the caret moved",
         [](imk::DocumentClient& d) {
             d.setText(d.text(), {2, 0});
         }},
        {"the range was retyped and selected again",
         [](imk::DocumentClient& d) {
             d.setText("hello there", {6, 5});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<imk::DocumentClient>("com.apple.TextEdit", "hello world", Range{6, 5});
        source->model->willReply(std::string("世界"), 1);
        ASSERT_TRUE(translator->translate(client, {6, 5}, caret));
        const std::string before = (c.edit(*client), client->text());
        client->clearCalls();
        loop.advance(1);
        EXPECT_EQ(client->text(), before);
        EXPECT_TRUE(client->calls().empty());
        expectChipFor("选区已变化，翻译取消", 2.5);
    }
}

TEST_F(Translator, ACancelledTranslationChangesNothingAndShowsNothingMore) {
    auto client = std::make_shared<imk::DocumentClient>("com.apple.TextEdit", "hello world", Range{6, 5});
    ASSERT_TRUE(translator->translate(client, {6, 5}, caret));
    translator->cancel();
    EXPECT_FALSE(translator->busy());
    EXPECT_TRUE(calls()[0].cancel.isCancelled());
    source->model->reply(0, std::string("世界"));
    loop.advance(1);
    EXPECT_EQ(client->text(), "hello world");
    EXPECT_EQ(chip().text(), "译…");
    // The working chip runs out its 30 s.
    loop.advance(28.9);
    EXPECT_TRUE(chipShown());
    loop.advance(0.35);
    EXPECT_FALSE(chipShown());
}

// The accessibility road: the application's element and the input method's client
// are one document; the application may ignore the insertion.
TEST_F(Translator, TheAccessibilityRoadInsertsAndPastesWhenTheInsertionIsIgnored) {
    struct Case {
        const char* name;
        bool ignores;
        bool hangs;  // the application stops answering before the result
        const char* logged;
        int pastes;
    };
    const std::vector<Case> cases{
        {"honoured", false, false, "S1 insertText 替换生效", 0},
        {"ignored", true, false, "S1 insertText 未吃掉选区，改走 Cmd+V 粘贴替换", 1},
        {"the application stops answering", false, true, "S1 insertText 替换生效", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& pasteboard = Pasteboard::general();
        pasteboard.clearContents();
        pasteboard.setString("the user's");
        const auto count = pasteboard.changeCount();
        ScriptedApp& app = editor("hello world", {6, 5}, std::string("org.example.") + c.name);
        auto client = app.document();
        client->reportsSelection = false;
        client->ignoresInsertions = c.ignores;
        source->model->willReply(std::string("世界"), 1);
        translator->translateFallback("world", client, caret);
        loop.advance(0.9);
        app.accessibility().hung = c.hangs;
        loop.advance(2);
        EXPECT_EQ(traced().back(), c.logged);
        EXPECT_EQ(app.pastes, c.pastes);
        bool inserted = false;
        for (const auto& call : client->calls())
            inserted |= call["call"] == "insertText" && call["text"] == "世界" &&
                        call["replacement"] == nlohmann::json::array({imk::NSNotFound, imk::NSNotFound});
        EXPECT_TRUE(inserted);
        EXPECT_EQ(client->text(), "hello 世界");
        EXPECT_EQ(pasteboard.string(), "the user's");
        EXPECT_EQ(pasteboard.changeCount() == count, c.pastes == 0) << "honoured: the pasteboard is never touched";
        EXPECT_FALSE(translator->busy());
    }
}

TEST_F(Translator, TheAccessibilityRoadGivesUpWhenTheSelectionMovedOn) {
    ScriptedApp& app = editor("hello world", {6, 5});
    source->model->willReply(std::string("世界"), 1);
    translator->translateFallback("world", app.document(), caret);
    app.document()->setText("hello world", {0, 5});
    loop.advance(1);
    EXPECT_EQ(app.document()->text(), "hello world");
    EXPECT_TRUE(app.document()->calls().empty());
    expectChipFor("选区已变化，翻译取消", 2.5);
}

}  // namespace
}  // namespace sivo
