#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/keys/TranslateInputMode.h"

namespace sivo {
namespace {

using Effect = TranslateInputMode::Effect;

enum class Start { off, onEmpty, onDraft, translating };

const char* name(Start s) {
    switch (s) {
        case Start::off: return "off";
        case Start::onEmpty: return "on, empty draft";
        case Start::onDraft: return "on, draft \"ab\"";
        case Start::translating: return "translating \"ab\"";
    }
    return "?";
}

TranslateInputMode make(Start start) {
    TranslateInputMode mode;
    if (start == Start::off) return mode;
    mode.toggle();
    if (start == Start::onEmpty) return mode;
    mode.append("ab");
    if (start == Start::onDraft) return mode;
    mode.enter();
    return mode;
}

struct Input {
    const char* name;
    std::function<std::optional<Effect>(TranslateInputMode&)> apply;  // nothing for reset()
};

const std::vector<Input>& inputs() {
    static const std::vector<Input> all{
        {"toggle", [](TranslateInputMode& m) { return std::optional(m.toggle()); }},
        {"append x", [](TranslateInputMode& m) { return std::optional(m.append("x")); }},
        {"append empty", [](TranslateInputMode& m) { return std::optional(m.append("")); }},
        {"backspace", [](TranslateInputMode& m) { return std::optional(m.backspace()); }},
        {"enter", [](TranslateInputMode& m) { return std::optional(m.enter()); }},
        {"escape", [](TranslateInputMode& m) { return std::optional(m.escape()); }},
        {"finishTranslate", [](TranslateInputMode& m) { return std::optional(m.finishTranslate("T")); }},
        {"failTranslate", [](TranslateInputMode& m) { return std::optional(m.failTranslate()); }},
        {"reset",
         [](TranslateInputMode& m) {
             m.reset();
             return std::optional<Effect>();
         }},
    };
    return all;
}

struct Expect {
    std::optional<Effect> effect;
    bool isOn;
    std::string draft;
    bool isTranslating;
};

TEST(TranslateInputMode, EveryInputInEveryState) {
    const auto none = Effect::none();
    const auto pass = Effect::passthrough();
    const auto update = Effect::updateDisplay();
    const Expect off{none, false, "", false};
    // One row per state, one column per input in the order of inputs().
    const std::vector<std::pair<Start, std::vector<Expect>>> table{
        {Start::off,
         {
             {none, true, "", false},
             {pass, false, "", false},
             {pass, false, "", false},
             {pass, false, "", false},
             {pass, false, "", false},
             {pass, false, "", false},
             {none, false, "", false},
             {none, false, "", false},
             {std::nullopt, false, "", false},
         }},
        {Start::onEmpty,
         {
             off,
             {update, true, "x", false},
             {pass, true, "", false},
             {pass, true, "", false},
             {pass, true, "", false},
             off,
             {none, true, "", false},
             {none, true, "", false},
             {std::nullopt, false, "", false},
         }},
        {Start::onDraft,
         {
             {Effect::commitOriginal("ab"), false, "", false},
             {update, true, "abx", false},
             {pass, true, "ab", false},
             {update, true, "a", false},
             {Effect::requestTranslate("ab"), true, "ab", true},
             {Effect::commitOriginal("ab"), false, "", false},
             {none, true, "ab", false},
             {none, true, "ab", false},
             {std::nullopt, false, "", false},
         }},
        {Start::translating,
         {
             {Effect::commitOriginal("ab"), false, "", false},
             {none, true, "ab", true},
             {pass, true, "ab", true},
             {none, true, "ab", true},
             {none, true, "ab", true},
             {Effect::cancelTranslate(), true, "ab", false},
             {Effect::commitTranslated("T"), true, "", false},
             {none, true, "ab", false},
             {std::nullopt, false, "", false},
         }},
    };
    for (const auto& [start, row] : table) {
        ASSERT_EQ(row.size(), inputs().size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            SCOPED_TRACE(std::string(name(start)) + " / " + inputs()[i].name);
            TranslateInputMode mode = make(start);
            const auto effect = inputs()[i].apply(mode);
            EXPECT_EQ(effect, row[i].effect);
            EXPECT_EQ(mode.isOn(), row[i].isOn);
            EXPECT_EQ(mode.draft(), row[i].draft);
            EXPECT_EQ(mode.isTranslating(), row[i].isTranslating);
            if (!mode.isOn()) {
                EXPECT_EQ(mode, TranslateInputMode());
            }
        }
    }
}

TEST(TranslateInputMode, LateResultAfterEscapeIsDropped) {
    TranslateInputMode mode = make(Start::onDraft);
    EXPECT_EQ(mode.enter(), Effect::requestTranslate("ab"));
    EXPECT_EQ(mode.escape(), Effect::cancelTranslate());
    EXPECT_EQ(mode.finishTranslate("late"), Effect::none());
    EXPECT_TRUE(mode.isOn());
    EXPECT_EQ(mode.draft(), "ab");
    // Editing works again, and a second Escape leaves with the draft as typed.
    EXPECT_EQ(mode.append("c"), Effect::updateDisplay());
    EXPECT_EQ(mode.escape(), Effect::commitOriginal("abc"));
    EXPECT_FALSE(mode.isOn());
    EXPECT_EQ(mode.finishTranslate("later still"), Effect::none());
}

TEST(TranslateInputMode, StaysOnAfterTranslationAndRetriesAfterFailure) {
    TranslateInputMode mode = make(Start::onDraft);
    EXPECT_EQ(mode.enter(), Effect::requestTranslate("ab"));
    EXPECT_EQ(mode.failTranslate(), Effect::none());
    EXPECT_EQ(mode.enter(), Effect::requestTranslate("ab"));
    EXPECT_EQ(mode.finishTranslate("AB"), Effect::commitTranslated("AB"));
    EXPECT_EQ(mode.append("next"), Effect::updateDisplay());
    EXPECT_EQ(mode.draft(), "next");
}

TEST(TranslateInputMode, BackspaceRemovesOneUserPerceivedCharacter) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a\U0001F44D\U0001F3FD", "a"},  // thumbs up with a skin tone
        {"e\u0301", ""},                 // e with a combining acute
        {"\u4F60\u597D", "\u4F60"},
        {"x\U0001F1E8\U0001F1F3", "x"},  // a flag: two regional indicators
    };
    for (const auto& [draft, after] : cases) {
        SCOPED_TRACE(draft);
        TranslateInputMode mode;
        mode.toggle();
        mode.append(draft);
        EXPECT_EQ(mode.backspace(), Effect::updateDisplay());
        EXPECT_EQ(mode.draft(), after);
    }
    TranslateInputMode mode;
    mode.toggle();
    mode.append("e\u0301");
    mode.backspace();
    EXPECT_EQ(mode.backspace(), Effect::passthrough());  // now the key reaches the client
}

}  // namespace
}  // namespace sivo
