#include <gtest/gtest.h>

#include "core/prefs/KeyBindingRegistry.h"
#include "platform/ui/ViewKit.h"
#include "shell/settings/InputSection.h"
#include "shell/settings/SettingsView.h"
#include "shell/stage/CandidateGlowBar.h"
#include "shell/stage/StageGeometry.h"
#include "support/SettingsTestHome.h"

namespace sivo {
namespace {

using Event = ui::Event;
using K = KeyboardKeyID;

// The section over values of its own, with actions that record what they were
// asked to store and fail when told to.
class InputSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        actions.setKeyboard = [this](const KeyboardSwitchLayout& l) { return keyboards.push_back(l), outcome(); };
        actions.setCandidates = [this](const CandidateLayout& l) {
            return pageSizes.push_back(l.pageSize()), outcome();
        };
        actions.setFuzzyPinyin = [this](const FuzzyPinyin&) { return ++calls, outcome(); };
        actions.setASRModel = [this](VoiceASRModel) { return ++calls, outcome(); };
        actions.setVoiceExcludedApps = [this](const VoiceExcludedApps&) { return ++calls, outcome(); };
        actions.setLLMProvider = [this](ChatCompletions::Provider) { return ++calls, outcome(); };
        actions.setPrimary = [this](const TransformLanguage& l) { return primaries.push_back(l.code), outcome(); };
        actions.setSecondary = [this](const TransformLanguage&) { return ++calls, outcome(); };
        actions.setMeetingHotkey = [this](const MeetingHotkey&) { return ++calls, outcome(); };
        section = std::make_unique<InputSection>(
            InputSection::Values{
                Binding<VoiceASRModel>::to(asrModel), Binding<VoiceExcludedApps>::to(excluded),
                Binding<ChatCompletions::Provider>::to(provider), Binding<std::string>::to(primary),
                Binding<std::string>::to(secondary), Binding<std::optional<ModifierKeySlot>>::to(langKey),
                Binding<AsciiSwitchAction>::to(compose), Binding<bool>::to(capsKept), Binding<int>::to(pageSize),
                Binding<FuzzyPinyin>::to(fuzzy), Binding<MeetingHotkey>::to(hotkey)},
            actions, [this] { ++restores, pageSize = storedPageSize, langKey = storedLangKey; });
        host.setRootView(ui::frame(ui::shape({}, Color::clear()), ui::FrameSpec::fixed(400, 300)));
        host.setFrameSize({400, 300});
        section->setHostWindow(host);
        section->setOnScreen(true);
    }
    Result<void> outcome() const {
        if (failing) return Error{"preferences", 5, "磁盘已满"};
        return {};
    }
    bool send(const Event& e) { return host.handle(e) == ui::EventDisposition::handled; }
    static Event pad(double dy, Event::Phase phase = Event::Phase::changed) {
        return Event::touchpad({10, 10}, dy, phase);
    }

    testing::SettingsTestHome home;
    SettingsActions actions;
    ui::HostingView host;
    std::unique_ptr<InputSection> section;

    VoiceASRModel asrModel = VoiceASRModel::qwen;
    VoiceExcludedApps excluded;
    ChatCompletions::Provider provider = ChatCompletions::Provider::deepSeek;
    std::string primary = "zh-Hans", secondary = "en";
    std::optional<ModifierKeySlot> langKey = ModifierKeySlot::leftShift;
    AsciiSwitchAction compose = AsciiSwitchAction::commitCode;
    bool capsKept = true;
    int pageSize = 6;
    FuzzyPinyin fuzzy;
    MeetingHotkey hotkey = MeetingHotkey::fallback();

    bool failing = false;
    int calls = 0, restores = 0;
    int storedPageSize = 6;
    std::optional<ModifierKeySlot> storedLangKey = ModifierKeySlot::leftShift;
    std::vector<KeyboardSwitchLayout> keyboards;
    std::vector<int> pageSizes;
    std::vector<std::string> primaries;
};

TEST_F(InputSectionTest, ThePagesAndTheirTabs) {
    const auto& pages = InputSection::pages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].variant, StageVariant::typing);
    EXPECT_EQ(pages[1].touchBarDecoration, StageTouchBarDecoration::voiceMeter);
    EXPECT_EQ(pages[2].features.back(), KeyFeature::translateLanguage);
    EXPECT_EQ(pages[2].titleLatin, "Translate");
    // A pager dot or a scroll turns the stage's page.
    section->stageInputs().selectPage(2);
    EXPECT_EQ(section->pager().page(), 2);
    EXPECT_EQ(section->stageInputs().page, 2);
    EXPECT_EQ(section->stage()->currentFeature(), KeyFeature::translateSelect);
}

TEST_F(InputSectionTest, TheLanguageKeyBecomesTheEnginesSwitchLayout) {
    struct Case {
        std::optional<ModifierKeySlot> key;
        AsciiSwitchAction compose;
        bool capsKept;
        KeyboardSwitchLayout expected;
    };
    using A = AsciiSwitchAction;
    const Case cases[] = {
        {ModifierKeySlot::rightOption, A::commitCode, true, {A::noop, A::noop, A::noop, true}},
        {ModifierKeySlot::controlPair, A::clear, true, {A::noop, A::noop, A::clear, true}},
        {ModifierKeySlot::leftShift, A::commitText, false, {A::commitText, A::noop, A::noop, false}},
        {ModifierKeySlot::caps, A::clear, false, {A::noop, A::clear, A::noop, false}},
        {std::nullopt, A::clear, true, {A::noop, A::noop, A::noop, true}},
    };
    for (const auto& c : cases) {
        langKey = c.key, compose = c.compose, capsKept = c.capsKept;
        section->stageInputs().apply();
        ASSERT_FALSE(keyboards.empty());
        EXPECT_EQ(keyboards.back(), c.expected);
    }
    // A click on the stage reaches the same callback with the new key.
    section->stage()->tap(K::controlL(), KeyFeature::switchLanguage);
    EXPECT_EQ(langKey, ModifierKeySlot::controlPair);
    EXPECT_EQ(keyboards.back().control, A::clear);
}

TEST_F(InputSectionTest, LanguagesAreStoredOnlyForAPreset) {
    primary = "ja";
    section->stageInputs().applyPrimary();
    primary = "xx-unknown";
    section->stageInputs().applyPrimary();
    EXPECT_EQ(primaries, std::vector<std::string>{"ja"});
    EXPECT_EQ(primary, "xx-unknown");  // kept in the binding
}

TEST_F(InputSectionTest, EveryFailingStoreToastsAndPutsTheStoredValueBack) {
    failing = true;
    const auto in = section->stageInputs();
    const std::pair<const char*, std::function<void()>> applies[] = {
        {"apply", in.apply},
        {"applyCandidates", in.applyCandidates},
        {"applyFuzzy", in.applyFuzzy},
        {"applyASRModel", in.applyASRModel},
        {"applyVoiceExcludedApps", in.applyVoiceExcludedApps},
        {"applyLLMProvider", in.applyLLMProvider},
        {"applyPrimary", in.applyPrimary},
        {"applySecondary", in.applySecondary},
        {"applyMeetingHotkey",
         [&] {
             in.applyMeetingHotkey({46, 0x800, "⌥M"});
         }},
    };
    for (const auto& [name, apply] : applies) {
        SCOPED_TRACE(name);
        const int before = restores;
        section->stage()->toast.reset();
        apply();
        EXPECT_EQ(restores, before + 1);
        EXPECT_EQ(section->stage()->toast, "保存失败：磁盘已满");
    }
    // The stage shows the stored key again, not the refused one.
    section->stage()->tap(K::caps(), KeyFeature::switchLanguage);
    EXPECT_EQ(langKey, ModifierKeySlot::leftShift);
    EXPECT_EQ(section->stage()->boundKeys(KeyFeature::switchLanguage), (KeyboardKeySet{K::shiftL()}));
    failing = false;
    restores = 0;
    section->stage()->tap(K::caps(), KeyFeature::switchLanguage);
    EXPECT_EQ(langKey, ModifierKeySlot::caps);
    EXPECT_EQ(restores, 0);
}

TEST_F(InputSectionTest, TheCandidateBarStepsThePageSizeWithHysteresis) {
    struct Case {
        const char* name;
        int startSize;
        std::vector<double> deltas;
        std::vector<int> sizesAfter;  // after each event
        std::vector<int> stored;      // what setCandidates received
    };
    const Case cases[] = {
        {"15 pt nothing, 16 more one step", 6, {15, 16}, {6, 7}, {7}},
        {"back down only below 8.4 pt", 6, {31, -22.5, -0.2}, {7, 7, 6}, {7, 6}},
        {"up again only above 39.6 pt", 6, {31, 8.5, 0.2}, {7, 7, 8}, {7, 8}},
        {"one 72-pt event from 6", 6, {72}, {9}, {9}},
        {"one 72-pt event from 8 is clamped", 8, {72}, {9}, {9}},
        {"at 9 further up stores nothing", 9, {72, 24}, {9, 9}, {}},
        {"at 3 further down stores nothing", 3, {-72}, {3}, {}},
        {"the first step down from beyond 9 lowers at once", 8, {72, -24}, {9, 8}, {9, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pageSize = c.startSize;
        pageSizes.clear();
        section->onCandidateBarHover(true);  // entering resets the sums
        for (std::size_t i = 0; i < c.deltas.size(); ++i) {
            EXPECT_TRUE(send(pad(c.deltas[i])));
            EXPECT_EQ(pageSize, c.sizesAfter[i]) << "event " << i;
        }
        EXPECT_EQ(pageSizes, c.stored);
        EXPECT_EQ(section->pager().page(), 0);  // the pager never turned
    }
    // Momentum over the bar is swallowed; leaving the bar keeps the sums.
    pageSize = 6;
    pageSizes.clear();
    section->onCandidateBarHover(true);
    EXPECT_TRUE(send(Event::momentum({10, 10}, 100, Event::Phase::changed)));
    EXPECT_TRUE(send(pad(10)));
    section->onCandidateBarHover(false);
    EXPECT_EQ(section->candidateScrollStepper().accum, 10);
    EXPECT_TRUE(pageSizes.empty());
    // Elsewhere on the stage the pager pages.
    EXPECT_TRUE(send(pad(-25, Event::Phase::began)));
    EXPECT_EQ(section->pager().page(), 1);
    EXPECT_EQ(pageSize, 6);
}

// The stage's own bar and knob in the section's window: resting on the bar hands
// the wheel to the stepper, the knob stores through the section, and a refused
// store puts the stored size back with a toast.
TEST_F(InputSectionTest, TheStagesBarFeedsTheStepperAndItsKnobStoresThroughTheSection) {
    constexpr Size size{1200, 700};
    host.setRootBuilder([this] { return section->body(); });
    section->setInvalidation([this](const Animation&) { host.rebuild(); });
    host.setFrameSize(size);
    section->stage()->selectFeature(0, KeyFeature::candidates);
    const StageGeometry g = StageGeometry::make(size, 3, 0, 0);
    const Rect bar = CandidateGlowBar::hitArea(g.keyboardLeft, g.boardTop + g.boardHeight);
    const Point onBar{bar.midX(), bar.midY()};
    host.handle(Event::mouse(Event::Type::mouseMoved, onBar));
    EXPECT_TRUE(section->candidateBarHovering());
    EXPECT_TRUE(send(Event::touchpad(onBar, 16, Event::Phase::began)));
    EXPECT_EQ(pageSizes, std::vector<int>{7});
    EXPECT_EQ(section->pager().page(), 0);
    host.handle(Event::mouse(Event::Type::mouseMoved, {g.keyboardLeft + 300, 20}));
    EXPECT_FALSE(section->candidateBarHovering());

    const Point knob{g.keyboardLeft + 10 * 1.33, g.boardTop + 17 * 1.33};
    host.handle(Event::mouse(Event::Type::leftMouseDown, knob));
    host.handle(Event::mouse(Event::Type::leftMouseUp, knob));
    EXPECT_EQ(pageSizes, (std::vector<int>{7, 8}));
    EXPECT_EQ(pageSize, 8);
    storedPageSize = 8;
    failing = true;
    host.handle(Event::mouse(Event::Type::leftMouseDown, knob));
    host.handle(Event::mouse(Event::Type::leftMouseUp, knob));
    EXPECT_EQ(pageSizes, (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(pageSize, 8) << "the stored size is back";
    EXPECT_EQ(section->stage()->toast, "保存失败：磁盘已满");
}

TEST_F(InputSectionTest, OffScreenTheSectionTakesNoScrollAndLeavesNoMonitor) {
    section->setOnScreen(false);
    EXPECT_EQ(section->stage(), nullptr);
    EXPECT_FALSE(section->pager().isMonitoring());
    EXPECT_FALSE(send(Event::wheel({10, 10}, -3)));
    EXPECT_EQ(section->pager().page(), 0);
    section->setOnScreen(true);
    EXPECT_TRUE(send(Event::wheel({10, 10}, -3)));
    EXPECT_EQ(section->pager().page(), 1);
    // Released while shown: its monitor goes with it.
    section.reset();
    EXPECT_FALSE(send(Event::wheel({10, 10}, -3)));
}

TEST(InputSectionPresence, TheHeroScreenOverAFadedInputSectionTurnsNoPage) {
    testing::SettingsTestHome home;
    SettingsView view{SettingsActions{}};
    ui::HostingView host;
    host.setRootView(ui::shape({}, Color::clear()));
    view.inputSection().setHostWindow(host);
    view.open(SettingsSection::input);
    EXPECT_TRUE(view.inputSection().isOnScreen());
    host.handle(Event::wheel({10, 10}, -3));
    EXPECT_EQ(view.inputSection().pager().page(), 1);

    view.select(SettingsSection::input);  // back to the hero screen; the section fades out
    EXPECT_FALSE(view.showingSection);
    EXPECT_FALSE(view.inputSection().isOnScreen());
    EXPECT_NE(host.handle(Event::wheel({10, 10}, -3)), ui::EventDisposition::handled);
    EXPECT_EQ(view.inputSection().pager().page(), 1);

    view.open(SettingsSection::meeting);
    EXPECT_FALSE(view.inputSection().isOnScreen());
    view.open(SettingsSection::input);
    EXPECT_TRUE(view.inputSection().isOnScreen());
}

}  // namespace
}  // namespace sivo
