#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shell/chrome/StatusChipPanel.h"
#include "shell/input/SivoInputController.h"
#include "shell/ports/TextTransformerSource.h"
#include "testing/doubles/ScriptedTextTransformer.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

namespace flags = imk::flags;
constexpr std::uint16_t kCommandR = 54, kSpace = 49, kReturn = 36, kEscape = 53;

struct SignedInModel final : TextTransformerSource {
    std::shared_ptr<ScriptedTextTransformer> model = std::make_shared<ScriptedTextTransformer>();
    bool signedIn = true;
    std::shared_ptr<TextTransformer> transformer() override { return signedIn ? model : nullptr; }
};

// Translate-while-typing switched on in an editor with a caret (no accessibility,
// so the double tap toggles the mode), "你好" typed into the draft.
class TranslateWhileTyping : public ::testing::Test {
protected:
    void SetUp() override {
        TextTransformerSource::setShared(source);
        for (double t : {300.0, 300.3}) {
            ime.clock = t - 0.15;
            ime.flags(kCommandR, flags::command);
            ime.clock = t + 0.1 - 0.15;
            ime.flags(kCommandR, 0);
        }
        ime.loop.runUntilIdle();
        ASSERT_TRUE(controller()->translateMode().isOn());
        ime.type("nihao");
        ime.key(kSpace, " ");
        ASSERT_EQ(controller()->translateMode().draft(), "你好");
        ime.document->clearCalls();
    }
    void TearDown() override { TextTransformerSource::setShared(nullptr); }

    std::shared_ptr<SivoInputController> controller() {
        return std::dynamic_pointer_cast<SivoInputController>(ime.session->controller());
    }
    StatusChipPanel& chip() { return StatusChipPanel::shared(); }

    testing::ImeHarness ime{"com.example.editor", "abc", imk::Range{3, 0}};
    std::shared_ptr<SignedInModel> source = std::make_shared<SignedInModel>();
};

TEST_F(TranslateWhileTyping, ReturnCommitsTheTranslationAndTheModeStaysOn) {
    EXPECT_TRUE(ime.key(kReturn, "\r"));
    ASSERT_EQ(source->model->calls().size(), 1u);
    EXPECT_EQ(source->model->calls()[0].text, "你好");
    EXPECT_EQ(source->model->calls()[0].intent, TransformIntent::translate);
    EXPECT_EQ(chip().pinnedText(), "翻译中…");
    EXPECT_TRUE(ime.key(ime.keyCodeOf('a'), "a")) << "typing waits while the draft is translated";
    EXPECT_TRUE(ime.key(kReturn, "\r"));
    EXPECT_EQ(source->model->calls().size(), 1u);

    source->model->reply(0, std::string("Hello"));
    ime.loop.runUntilIdle();
    EXPECT_EQ(ime.document->text(), "abcHello");
    EXPECT_TRUE(controller()->translateMode().isOn());
    EXPECT_EQ(controller()->translateMode().draft(), "");
    EXPECT_EQ(chip().pinnedText(), "译写 → English");
}

TEST_F(TranslateWhileTyping, AnEmptyTranslationCommitsTheDraftAsTyped) {
    source->model->willReply(std::string(), 0.5);
    ime.key(kReturn, "\r");
    ime.loop.advance(0.5);
    EXPECT_EQ(ime.document->text(), "abc你好");
    EXPECT_TRUE(controller()->translateMode().isOn());
}

TEST_F(TranslateWhileTyping, AFailureOrNoAccountKeepsTheDraftAndSaysWhy) {
    struct Case {
        const char* name;
        bool signedIn;
        std::string chip;
    };
    const std::vector<Case> cases{
        {"the request fails", true, "翻译失败：ChatCompletions: 网关不可用"},
        {"nobody signed in", false, "未登录：请在设置台登录 Sivo 账号后再使用翻译"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source->signedIn = c.signedIn;
        source->model->willReply(Error{"chat", 0, "ChatCompletions: 网关不可用"}, 0.5);
        ime.key(kReturn, "\r");
        ime.loop.advance(0.5);
        EXPECT_EQ(ime.document->text(), "abc你好") << "the draft stays, marked";
        EXPECT_EQ(ime.document->markedText(), "你好");
        EXPECT_FALSE(controller()->translateMode().isTranslating());
        EXPECT_EQ(chip().text(), c.chip) << "shown over the pinned mode chip";
        EXPECT_EQ(chip().pinnedText(), "译写 → English");
        ime.loop.advance(3);
        EXPECT_EQ(chip().text(), "译写 → English");
        EXPECT_TRUE(chip().panel().panel().isVisible());
    }
}

TEST_F(TranslateWhileTyping, EscapeDropsTheRunningTranslationAndALateResultCommitsNothing) {
    ime.key(kReturn, "\r");
    EXPECT_TRUE(ime.key(kEscape, "\x1b"));
    EXPECT_TRUE(source->model->calls()[0].cancel.isCancelled());
    source->model->reply(0, std::string("Hello"));
    ime.loop.runUntilIdle();
    EXPECT_EQ(ime.document->text(), "abc你好");
    EXPECT_EQ(controller()->translateMode().draft(), "你好");
    EXPECT_EQ(chip().pinnedText(), "译写 → English");
}

}  // namespace
}  // namespace sivo
