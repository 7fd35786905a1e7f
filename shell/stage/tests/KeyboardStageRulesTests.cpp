#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/prefs/KeyBindingRegistry.h"
#include "platform/base/MainLoop.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "shell/stage/KeyboardStage.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {
namespace {

using K = KeyboardKeyID;
using C = MeetingHotkeyCharacter;
using F = KeyFeature;

const std::vector<StagePage> kPages = {
    {StageVariant::typing,
     StageTouchBarDecoration::none,
     {F::switchLanguage, F::capsLock, F::candidates, F::tips, F::fuzzyPinyin},
     "键入",
     "Typing"},
    {StageVariant::corner, StageTouchBarDecoration::voiceMeter, {F::voiceInput, F::meetingRecording}, "语音", "Voice"},
    {StageVariant::corner,
     StageTouchBarDecoration::translation,
     {F::translateSelect, F::translateCompose, F::translateVoice, F::translateLanguage},
     "翻译",
     "Translate"},
};

// The stage over a real preferences file in a temporary folder, with the values
// its bindings write and a record of its callbacks and of the key-bindings posts.
class KeyboardStageTest : public ::testing::Test {
protected:
    void SetUp() override {
        DistributedNotificationCenter::setShared(center);
        observer =
            center->addObserver(KeyBindingRegistry::keyBindingsDidChange(), [this](const std::string&) { ++posts; });
        makeStage();
    }
    void TearDown() override {
        stage.reset();
        observer.reset();
        DistributedNotificationCenter::setShared(nullptr);
    }

    void makeStage() {
        KeyboardStage::Inputs in;
        in.pages = kPages;
        in.langKey = Binding<std::optional<ModifierKeySlot>>::to(langKey);
        in.capsLock = Binding<bool>::to(capsLock);
        in.meetingHotkey = Binding<MeetingHotkey>::to(hotkey);
        // The section stores the language key as the input method reads it.
        in.apply = [this] {
            ++applied;
            if (langKey)
                (void)KeyBindingRegistry(store).setBinding(KeyBinding::modifierTap(*langKey),
                                                           BindableFunction::languageSwitch);
        };
        in.applyMeetingHotkey = [this](const MeetingHotkey& h) { hotkeysApplied.push_back(h); };
        stage = std::make_unique<KeyboardStage>(std::move(in), store);
        stage->appear();
    }
    void storeBinding(BindableFunction f, const std::string& value) {
        ASSERT_TRUE(store.set(storageKey(f), value).ok());
    }
    std::optional<std::string> stored(BindableFunction f) const { return store.string(storageKey(f)); }
    int postsSoFar() {
        loop.runUntilIdle();
        return posts;
    }

    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    testing::TempFolder home;
    PreferencesStore store{home.path() / "Library" / "Sivo" / "preferences.json"};
    std::shared_ptr<LocalNotificationCenter> center = std::make_shared<LocalNotificationCenter>(loop);
    Subscription observer;
    int posts = 0;

    std::optional<ModifierKeySlot> langKey = ModifierKeySlot::leftShift;
    bool capsLock = true;
    MeetingHotkey hotkey = MeetingHotkey::fallback();
    int applied = 0;
    std::vector<MeetingHotkey> hotkeysApplied;
    std::unique_ptr<KeyboardStage> stage;
};

TEST_F(KeyboardStageTest, ClicksAreRefusedWordForWordOrStored) {
    using Slot = std::optional<ModifierKeySlot>;
    struct Case {
        const char* name;
        std::vector<std::pair<BindableFunction, std::string>> storedBefore;
        F feature;
        std::vector<K> clicks;
        std::optional<std::string> toast;
        Slot langKey = ModifierKeySlot::leftShift;
        int applied = 0;
        Slot voiceSlot = ModifierKeySlot::rightOption;
        Slot translateSlot = ModifierKeySlot::rightCommand;
        int posts = 0;
    };
    const auto voice = BindableFunction::voice;
    const auto language = BindableFunction::languageSwitch;
    const Case cases[] = {
        {"voice on right Control while the language key is the Control pair",
         {{language, "modifier:controlPair"}},
         F::voiceInput,
         {K::controlR()},
         "与中英切换冲突"},
        {"voice on right Command, translate's default", {}, F::voiceInput, {K::commandR()}, "与翻译冲突"},
        {"voice again on its own right Option: stored and announced again",
         {{voice, "modifier:rightOption"}},
         F::voiceInput,
         {K::optionR()},
         std::nullopt,
         ModifierKeySlot::leftShift,
         0,
         ModifierKeySlot::rightOption,
         ModifierKeySlot::rightCommand,
         1},
        {"voice on right Shift",
         {},
         F::voiceInput,
         {K::shiftR()},
         std::nullopt,
         ModifierKeySlot::leftShift,
         0,
         ModifierKeySlot::rightShift,
         ModifierKeySlot::rightCommand,
         1},
        {"translate select on right Control",
         {},
         F::translateSelect,
         {K::controlR()},
         std::nullopt,
         ModifierKeySlot::leftShift,
         0,
         ModifierKeySlot::rightOption,
         ModifierKeySlot::rightControl,
         1},
        {"voice on left Shift", {}, F::voiceInput, {K::shiftL()}, "语音键只能绑右侧修饰键：右 ⌥ / ⌘ / ⌃ / ⇧"},
        {"translate compose on Tab", {}, F::translateCompose, {K::tab()}, "翻译键只能绑右侧修饰键：右 ⌥ / ⌘ / ⌃ / ⇧"},
        {"language on Caps while the Caps Lock function sits on Caps",
         {},
         F::switchLanguage,
         {K::caps()},
         std::nullopt,
         ModifierKeySlot::caps,
         1},
        {"language on left Control",
         {},
         F::switchLanguage,
         {K::controlL()},
         std::nullopt,
         ModifierKeySlot::controlPair,
         1},
        {"language on right Shift",
         {},
         F::switchLanguage,
         {K::shiftR()},
         "中英切换只能绑修饰键：左 Shift / Caps / Control"},
        {"language on left Control while voice holds right Control",
         {{voice, "modifier:rightControl"}},
         F::switchLanguage,
         {K::controlL()},
         "与语音冲突",
         ModifierKeySlot::leftShift,
         0,
         ModifierKeySlot::rightControl},
        {"Caps Lock on Shift", {}, F::capsLock, {K::shiftL()}, "大写锁定只能由 Caps 承载"},
        {"candidates on Tab", {}, F::candidates, {K::tab()}, "候选数用左侧推子或旋钮调；打字时按 Tab 展开候选卷轴"},
        {"fuzzy pinyin on Caps", {}, F::fuzzyPinyin, {K::caps()}, "模糊音不绑键，在左侧色块里逐组开关"},
        {"translate language on right Option", {}, F::translateLanguage, {K::optionR()}, "翻译语言在下方下拉框选择"},
        {"tips on its own key", {}, F::tips, {K::character(C::backtick)}, "Tips 常驻波浪键，暂不可改绑"},
        {"tips on Shift", {}, F::tips, {K::shiftL()}, "Tips 常驻波浪键，暂不可改绑"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home.path() / "Library");
        for (const auto& [f, value] : c.storedBefore) storeBinding(f, value);
        langKey = ModifierKeySlot::leftShift;
        applied = 0;
        posts = 0;
        makeStage();
        const auto voiceBefore = stored(voice);
        for (const auto& key : c.clicks) stage->tap(key, c.feature);
        EXPECT_EQ(stage->toast, c.toast);
        EXPECT_EQ(langKey, c.langKey);
        EXPECT_EQ(applied, c.applied);
        EXPECT_EQ(stage->voiceSlot, c.voiceSlot);
        EXPECT_EQ(stage->translateSlot, c.translateSlot);
        EXPECT_EQ(postsSoFar(), c.posts);
        if (c.posts == 0) {
            EXPECT_EQ(stored(voice), voiceBefore);
        }
        // What was stored is what the key bindings read back.
        if (c.posts > 0 && c.feature == F::voiceInput) {
            EXPECT_EQ(stored(voice), "modifier:" + std::string(rawValue(*c.voiceSlot)));
        }
        if (c.posts > 0 && c.feature != F::voiceInput) {
            EXPECT_EQ(stored(BindableFunction::translate), "modifier:" + std::string(rawValue(*c.translateSlot)));
        }
    }
}

TEST_F(KeyboardStageTest, BoundKeysFollowTheBindingsAndTheSlots) {
    EXPECT_EQ(stage->boundKeys(F::switchLanguage), (KeyboardKeySet{K::shiftL()}));
    langKey = ModifierKeySlot::controlPair;
    EXPECT_EQ(stage->boundKeys(F::switchLanguage), (KeyboardKeySet{K::controlL(), K::controlR()}));
    langKey.reset();
    EXPECT_TRUE(stage->boundKeys(F::switchLanguage).empty());
    capsLock = false;
    EXPECT_TRUE(stage->boundKeys(F::capsLock).empty());
    EXPECT_EQ(stage->boundKeys(F::candidates), (KeyboardKeySet{K::tab()}));
    EXPECT_EQ(stage->boundKeys(F::tips), (KeyboardKeySet{K::character(C::backtick)}));
    EXPECT_EQ(stage->boundKeys(F::translateVoice), (KeyboardKeySet{K::commandR()}));
    EXPECT_TRUE(stage->boundKeys(F::meetingRecording).empty());

    // A chord or an explicitly unbound key is no slot.
    storeBinding(BindableFunction::voice, "chord:46:4096:⌃M");
    storeBinding(BindableFunction::translate, "none");
    stage->appear();
    EXPECT_EQ(stage->voiceSlot, std::nullopt);
    EXPECT_EQ(stage->translateSlot, std::nullopt);
    EXPECT_TRUE(stage->boundKeys(F::voiceInput).empty());
}

TEST_F(KeyboardStageTest, CapsLockFlipsOnEachClick) {
    stage->tap(K::caps(), F::capsLock);
    EXPECT_FALSE(capsLock);
    stage->tap(K::caps(), F::capsLock);
    EXPECT_TRUE(capsLock);
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(stage->toast, std::nullopt);
}

TEST_F(KeyboardStageTest, TheMeetingHotKeyIsAModifierThenACharacter) {
    struct Case {
        const char* name;
        std::vector<K> clicks;
        std::optional<std::string> toast;
        std::optional<MeetingHotkeyModifier> draft;
        std::vector<MeetingHotkey> applied;
    };
    const Case cases[] = {
        {"M first", {K::character(C::m)}, "请先选择蓝色功能键", std::nullopt, {}},
        {"left Option then M", {K::optionL(), K::character(C::m)}, std::nullopt, std::nullopt, {{46, 0x800, "⌥M"}}},
        {"right Control then Space",
         {K::controlR(), K::character(C::space)},
         std::nullopt,
         std::nullopt,
         {{49, 0x1000, "⌃Space"}}},
        {"right Command then 1",
         {K::commandR(), K::character(C::one)},
         std::nullopt,
         std::nullopt,
         {{18, 0x100, "⌘1"}}},
        {"right Option", {K::optionR()}, "先选择蓝色功能键，再选择绿色字符键", std::nullopt, {}},
        {"Caps, left Shift, Tab",
         {K::caps(), K::shiftL(), K::tab()},
         "先选择蓝色功能键，再选择绿色字符键",
         std::nullopt,
         {}},
        {"left Option then right Shift",
         {K::optionL(), K::shiftR()},
         std::nullopt,
         MeetingHotkeyModifier::rightShift,
         {}},
        {"right Shift twice keeps it", {K::shiftR(), K::shiftR()}, std::nullopt, MeetingHotkeyModifier::rightShift, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hotkey = MeetingHotkey::fallback();
        hotkeysApplied.clear();
        makeStage();
        for (const auto& key : c.clicks) stage->tap(key, F::meetingRecording);
        EXPECT_EQ(stage->toast, c.toast);
        EXPECT_EQ(stage->meetingDraftModifier, c.draft);
        EXPECT_EQ(hotkeysApplied, c.applied);
        EXPECT_EQ(hotkey, c.applied.empty() ? MeetingHotkey::fallback() : c.applied.back());
    }
    // A chord collides only with the same chord.
    storeBinding(BindableFunction::translate, "chord:1:4096:⌃S");
    hotkeysApplied.clear();
    stage->tap(K::controlR(), F::meetingRecording);
    stage->tap(K::character(C::s), F::meetingRecording);
    EXPECT_EQ(stage->toast, "与翻译冲突");
    EXPECT_EQ(stage->meetingDraftModifier, MeetingHotkeyModifier::rightControl);
    EXPECT_TRUE(hotkeysApplied.empty());
}

TEST_F(KeyboardStageTest, LeavingTheMeetingTabDropsAHalfMadeHotKey) {
    stage->selectFeature(1, F::meetingRecording);
    auto inputs = stage->inputs();
    inputs.page = 1;
    stage->update(inputs);
    stage->tap(K::optionL(), F::meetingRecording);
    ASSERT_EQ(stage->meetingDraftModifier, MeetingHotkeyModifier::leftOption);
    stage->selectFeature(1, F::voiceInput);
    EXPECT_EQ(stage->meetingDraftModifier, std::nullopt);
    stage->selectFeature(1, F::meetingRecording);
    stage->tap(K::shiftR(), F::meetingRecording);
    stage->setPage(0);  // a page turn leaves it too
    EXPECT_EQ(stage->meetingDraftModifier, std::nullopt);
    // Each page keeps its own tab.
    stage->selectFeature(0, F::candidates);
    EXPECT_EQ(stage->activeFeature(0), F::candidates);
    EXPECT_EQ(stage->activeFeature(1), F::meetingRecording);
    EXPECT_EQ(stage->activeFeature(2), F::translateSelect);
}

TEST_F(KeyboardStageTest, AFailedStoreKeepsTheOldKeyAndTellsNobody) {
    // A folder where the preferences file should be: it cannot be replaced.
    std::filesystem::create_directories(store.url());
    stage->tap(K::shiftR(), F::voiceInput);
    ASSERT_TRUE(stage->toast);
    EXPECT_EQ(stage->toast->rfind("保存失败：", 0), 0u);
    EXPECT_EQ(stage->voiceSlot, ModifierKeySlot::rightOption);
    EXPECT_EQ(stage->boundKeys(F::voiceInput), (KeyboardKeySet{K::optionR()}));
    EXPECT_EQ(postsSoFar(), 0);
}

TEST_F(KeyboardStageTest, AToastStays2Point4SecondsFromItsLastChange) {
    stage->flash("一");
    loop.advance(1);
    stage->flash("二");  // a new text restarts the time
    loop.advance(2);
    EXPECT_EQ(stage->toast, "二");
    loop.advance(0.4);
    EXPECT_EQ(stage->toast, std::nullopt);
    EXPECT_EQ(stage->motion(KeyboardStage::Channel::toast).animation.duration, 0.25);

    stage->flash("三");
    loop.advance(1);
    stage->flash("三");  // the same text does not
    loop.advance(1.39);
    EXPECT_EQ(stage->toast, "三");
    loop.advance(0.02);
    EXPECT_EQ(stage->toast, std::nullopt);
}

TEST_F(KeyboardStageTest, TheLightRisesOnceAndFallsWhenThePointerLeaves) {
    stage->hover({10, 10});
    const int serial = stage->motion(KeyboardStage::Channel::light).serial;
    EXPECT_EQ(stage->lightPresence, 1);
    EXPECT_EQ(stage->motion(KeyboardStage::Channel::light).animation.duration, 0.22);
    stage->hover({20, 12});  // resting on the stage does not restart the rise
    EXPECT_EQ(stage->motion(KeyboardStage::Channel::light).serial, serial);
    EXPECT_EQ(stage->pointer, (Point{20, 12}));
    stage->hoverEnded();
    EXPECT_EQ(stage->lightPresence, 0);
    EXPECT_EQ(stage->motion(KeyboardStage::Channel::light).animation.duration, 0.28);
    EXPECT_EQ(stage->pointer, (Point{20, 12}));
}

}  // namespace
}  // namespace sivo
