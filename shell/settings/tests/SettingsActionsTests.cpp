#include <gtest/gtest.h>

#include <filesystem>

#include "core/prefs/KeyBindingRegistry.h"
#include "shell/enginehost/LexiconSync.h"
#include "shell/settings/SettingsActions.h"
#include "support/SettingsTestHome.h"

namespace sivo {
namespace {

using testing::SettingsTestHome;
const std::string kRime(LexiconSync::rimeConfigDidChange);
const std::string kKeys = KeyBindingRegistry::keyBindingsDidChange();

TEST(AddedSummary, ListsDistinctTermsAndCodesAndCountsBeyondFive) {
    struct Case {
        std::vector<std::string> terms, codes;
        const char* expected;
    };
    const Case cases[] = {
        {{}, {}, ""},
        {{"t1", "t2", "t1"}, {}, "，新增词：t1、t2"},
        {{}, {"c1"}, "，新增短语：c1"},
        {{"t1", "t2", "t3", "t4", "t5", "t6", "t7"}, {"c1"}, "，新增词：t1、t2、t3、t4、t5 等 7 个；新增短语：c1"},
        {{"a", "b", "c", "d", "e"}, {}, "，新增词：a、b、c、d、e"},
        {{"a", "b", "c", "d", "e", "f", "a"}, {}, "，新增词：a、b、c、d、e 等 6 个"},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingsActions::addedSummary(c.terms, c.codes), c.expected);
}

class SettingsActionsTest : public ::testing::Test {
protected:
    SettingsTestHome home;
    SettingsActions actions = SettingsActions::live();
    PreferencesStore store;
};

TEST_F(SettingsActionsTest, ALexiconSaveNamesWhatIsNewAndAsksForARedeploy) {
    LexiconSync::ensureTemplates();
    ASSERT_TRUE(LexiconSync::saveLexicon({{"旧词", "jiu ci", ""}}));
    ASSERT_TRUE(LexiconSync::saveSnippets({{"addr", "北京市"}}));
    // Nothing new: the prefix runs straight into the suffix.
    EXPECT_EQ(actions.saveLexiconSnippets({{"旧词", "jiuci", "改了注释"}}, {{"addr", "上海市"}}),
              std::string("已保存") + SettingsActions::kSavedSuffix);
    EXPECT_EQ(home.posts(), std::vector<std::string>{kRime});

    const std::string message =
        actions.saveLexiconSnippets({{"旧词", "", ""}, {"新词", "xin ci", ""}}, {{"addr", "x"}, {"sig", "签名"}});
    EXPECT_EQ(message, std::string("已保存，新增词：新词；新增短语：sig") + SettingsActions::kSavedSuffix);
    EXPECT_EQ(LexiconSync::loadLexicon().size(), 2u);
}

TEST_F(SettingsActionsTest, AFailedSaveSaysSoAndALexiconAlreadyWrittenIsStillAnnounced) {
    LexiconSync::ensureTemplates();
    // A folder where the snippets file should be: its write fails after the lexicon's.
    std::filesystem::remove(home.file("snippets.txt"));
    std::filesystem::create_directory(home.file("snippets.txt"));
    const std::string failed = actions.saveLexiconSnippets({{"新词", "", ""}}, {{"a", "b"}});
    EXPECT_EQ(failed.rfind("保存失败：", 0), 0u) << failed;
    EXPECT_EQ(LexiconSync::loadLexicon().size(), 1u);  // written, and kept
    EXPECT_EQ(home.posts(), std::vector<std::string>{kRime});

    // The lexicon itself cannot be written: nothing reached the disk, nothing is posted.
    std::filesystem::remove(home.file("lexicon.txt"));
    std::filesystem::create_directory(home.file("lexicon.txt"));
    EXPECT_EQ(actions.saveLexiconSnippets({{"x", "", ""}}, {}).rfind("保存失败：", 0), 0u);
    EXPECT_EQ(home.posts().size(), 1u);

    std::filesystem::remove(home.file("habits.txt"));
    std::filesystem::create_directory(home.file("habits.txt"));
    EXPECT_EQ(actions.saveHabits({"h"}).rfind("保存失败：", 0), 0u);
}

TEST_F(SettingsActionsTest, HabitsAreCountedAndAnnouncedToNobody) {
    EXPECT_EQ(actions.saveHabits({}), "已保存 0 条习惯。下次语音定稿生效。");
    EXPECT_TRUE(LexiconSync::loadHabits().empty());
    EXPECT_EQ(actions.saveHabits({"少用感叹号", "数字用阿拉伯数字"}), "已保存 2 条习惯。下次语音定稿生效。");
    EXPECT_EQ(LexiconSync::loadHabits().size(), 2u);
    EXPECT_TRUE(home.posts().empty());
}

TEST_F(SettingsActionsTest, SettersStoreTheirPreferenceAndTheEngineOnesAskForARedeploy) {
    struct Case {
        const char* name;
        std::function<Result<void>()> run;
        const char* key;
        const char* value;
        bool redeploy;
    };
    const Case cases[] = {
        {"asr", [&] { return actions.setASRModel(VoiceASRModel::mimo); }, "sivo.voice.asrModel", "mimo", false},
        {"excluded",
         [&] {
             return actions.setVoiceExcludedApps(VoiceExcludedApps({"com.a", "com.b"}));
         },
         "sivo.voice.excludedApps", "com.a,com.b", false},
        {"provider", [&] { return actions.setLLMProvider(ChatCompletions::Provider::mimo); }, "sivo.voice.llmProvider",
         "mimo", false},
        {"primary", [&] { return actions.setPrimary(*TransformLanguage::preset("ja")); }, "sivo.language.primary", "ja",
         false},
        {"secondary", [&] { return actions.setSecondary(*TransformLanguage::preset("fr")); }, "sivo.language.secondary",
         "fr", false},
        {"pageSize", [&] { return actions.setCandidates(CandidateLayout(8)); }, "sivo.keyboard.candidatePageSize", "8",
         true},
        {"fuzzy",
         [&] {
             return actions.setFuzzyPinyin(FuzzyPinyin({FuzzyPinyinPair::zZh, FuzzyPinyinPair::anAng}));
         },
         "sivo.keyboard.fuzzyPinyin", "z-zh,an-ang", true},
        {"keyboard",
         [&] {
             return actions.setKeyboard(
                 {AsciiSwitchAction::noop, AsciiSwitchAction::clear, AsciiSwitchAction::noop, false});
         },
         "sivo.keyboard.langCompose", "clear", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = home.posts().size();
        ASSERT_TRUE(c.run().ok());
        EXPECT_EQ(store.string(c.key), c.value);
        EXPECT_EQ(home.posts().size() - before, c.redeploy ? 1u : 0u);
    }
    EXPECT_EQ(store.string("sivo.keys.languageSwitch"), "modifier:caps");
    EXPECT_EQ(store.string("sivo.keys.capsLock"), "none");
    EXPECT_EQ(actions.redeploy(), SettingsActions::kRedeployed);
    EXPECT_EQ(home.posts().back(), kRime);
}

TEST_F(SettingsActionsTest, APreferenceWriteThatFailsIsReported) {
    // A folder where the preferences file should be: it cannot be replaced.
    std::filesystem::create_directory(home.file("preferences.json"));
    const auto stored = actions.setASRModel(VoiceASRModel::mimo);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(SettingsActions::saveFailedMessage(stored.error()).rfind("保存失败：", 0), 0u);
    EXPECT_FALSE(actions.setPrimary(TransformLanguage::english()).ok());
}

TEST_F(SettingsActionsTest, ARefusedMeetingHotKeyIsReportedAndStillAnnounced) {
    // Translate takes Control-S; the meeting hot key cannot have it too.
    ASSERT_TRUE(store.set("sivo.keys.translate", "chord:1:4096:⌃S").ok());
    const auto refused = actions.setMeetingHotkey({1, 0x1000, "⌃S"});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "「⌃S」已被「翻译」使用");
    EXPECT_EQ(MeetingHotkeyPreferences::hotkey(KeyBindingRegistry(store)), MeetingHotkey::fallback());
    EXPECT_EQ(home.posts(), std::vector<std::string>{kKeys});

    ASSERT_TRUE(actions.setMeetingHotkey({2, 0x1000, "⌃D"}).ok());
    EXPECT_EQ(MeetingHotkeyPreferences::hotkey(KeyBindingRegistry(store)), (MeetingHotkey{2, 0x1000, "⌃D"}));
    EXPECT_EQ(home.posts().size(), 2u);
}

TEST_F(SettingsActionsTest, MeetingCommandsGoToTheArchiveAndHistoryIsReadNewestFirst) {
    auto archive = std::make_shared<testing::RecordingMeetingArchive>();
    archive->meetings.push_back(MeetingRecord{});
    archive->deleteFailure = Error{"meeting", 2, "无法删除"};
    MeetingArchive::setShared(archive);
    actions.retryMeeting("/m/a");
    actions.regenerateMeeting("/m/a");
    actions.retranscribeMeeting("/m/b");
    std::optional<Result<void>> deleted;
    actions.deleteMeeting("/m/c", [&](Result<void> r) { deleted = r; });
    EXPECT_FALSE(deleted);  // on the loop, never inside the call
    home.loop.runUntilIdle();
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->error().message, "无法删除");
    EXPECT_EQ(archive->calls,
              (std::vector<std::string>{"retry /m/a", "regenerate /m/a", "retranscribe /m/b", "delete /m/c"}));
    EXPECT_EQ(actions.loadMeetings().size(), 1u);

    // Without an archive installed: no meetings, and a deletion is refused.
    MeetingArchive::setShared(nullptr);
    EXPECT_TRUE(actions.loadMeetings().empty());
    deleted.reset();
    actions.deleteMeeting("/m/c", [&](Result<void> r) { deleted = r; });
    home.loop.runUntilIdle();
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(deleted->ok());

    EXPECT_TRUE(actions.loadVoiceHistory().empty());
    home.write(
        "voice-history.txt",
        "# Sivo voice history\n2025-03-01T10:00:00Z\tfirst\n2025-03-02T10:00:00Z\tsecond\\nline\nnot a record\n");
    const auto entries = actions.loadVoiceHistory();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "second\nline");
    EXPECT_EQ(entries[1].text, "first");
}

}  // namespace
}  // namespace sivo
