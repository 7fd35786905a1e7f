#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/SystemLog.h"
#include "shell/enginehost/LexiconSync.h"
#include "support/LearnerFixture.h"

namespace sivo::learning {
namespace {

namespace fs = std::filesystem;
using test::LearnerOnTheGateway;
using test::reflection;
using Learned = CorrectionLexicon::Learned;

class Learning : public LearnerOnTheGateway {
protected:
    // The example: 张伟 committed, the user retypes 张 as 章 through the engine.
    void correctTheExample() {
        open();
        dictate("张伟明天来开会");
        advance(0.3);
        retype(0, 1, "章", "zhang");
    }
    static std::string fileText(const fs::path& file) { return AtomicFile::read(file).value_or("<missing>"); }
};

TEST_F(Learning, TheCorrectedWordIsLearnedWithItsReadingAndNoteAndTheUndoTakesItBack) {
    gateway_.queueChatReplies(
        {reflection({{"张伟", "章伟"}, {"张伟", "章伟"}, {"明天", "明天"}}, {"  人名按用户改后的写法  "})});
    correctTheExample();
    advance(5);
    ASSERT_TRUE(waitForLog("learn 复盘："));
    EXPECT_TRUE(logged("learn 结算走 IMK 读回（7 字，区域 7 字）"));
    // The same pair twice is one; a word that did not change is no pair.
    EXPECT_TRUE(logged("learn 复盘：词对 1/3 过校验，习惯更新为 1 条"));

    const auto users = reflections();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(
        users[0],
        "【原始转写】张伟明天来开会\n【定稿上屏】张伟明天来开会\n【用户改后】章伟明天来开会\n【当前习惯清单】\n（空）");

    ASSERT_EQ(learned_.size(), 1u);
    // 章 was typed, not 章伟: the reading is the romanisation.
    EXPECT_EQ(learned_[0].pairs, (std::vector<Learned>{{"张伟", "章伟", "zhangwei"}}));
    EXPECT_TRUE(learned_[0].habitsUpdated);
    EXPECT_EQ(LexiconSync::loadLexicon(), (std::vector<LexiconEntry>{{"章伟", "zhangwei", "语音常误识别为『张伟』"}}));
    EXPECT_EQ(LexiconSync::loadHabits(), (std::vector<std::string>{"人名按用户改后的写法"}));

    learned_[0].undo();
    EXPECT_TRUE(LexiconSync::loadLexicon().empty());
    EXPECT_TRUE(LexiconSync::loadHabits().empty());
}

TEST_F(Learning, TheReadingIsTheTypedCodeElseTheRomanisationElseNothing) {
    struct Case {
        const char* name;
        std::string committed, corrected, old, word;
        std::vector<std::pair<std::string, std::string>> typed;  // (text, code)
        std::string reading;
    };
    const std::vector<Case> cases{
        {"typed whole", "张伟来了", "章伟来了", "张伟", "章伟", {{"章伟", "zhangw"}}, "zhangw"},
        {"typed in part", "张伟来了", "章伟来了", "张伟", "章伟", {{"章", "zhang"}}, "zhangwei"},
        {"not Chinese", "我用斯沃输入", "我用Sivo输入", "斯沃", "Sivo", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        learned_.clear();
        gateway_.queueChatReplies({reflection({{c.old, c.word}})});
        open();
        dictate(c.committed);
        for (const auto& [text, code] : c.typed) {
            advance(0.1);
            learner_->noteTypedCommit(text, code);
        }
        edit(c.corrected);
        learner_->settle(false);
        ASSERT_TRUE(loop_.runUntil([&] { return !learned_.empty(); }, 10));
        ASSERT_EQ(learned_[0].pairs.size(), 1u);
        EXPECT_EQ(learned_[0].pairs[0].reading, c.reading);
        learned_[0].undo();
    }
}

TEST_F(Learning, NothingNewMeansNoWriteAndNoCallback) {
    struct Case {
        const char* name;
        std::string reply;
        std::string corrected;
        std::vector<LexiconEntry> lexicon;  // before
        const char* logged;
    };
    const std::vector<Case> cases{
        {"a pair the lexicon records in full",
         reflection({{"张伟", "章伟"}}),
         "章伟明天来开会",
         {{"章伟", "zhangwei", "语音常误识别为『张伟』"}},
         "learn 复盘：词对 1/1 过校验，习惯不变"},
        {"no pair and the same habits",
         reflection({}, {}),
         "章伟明天来开会",
         {},
         "learn 复盘：词对 0/0 过校验，习惯不变"},
        // The user broke the line: the model's word and habit hold control or line
        // break characters, which a line of the lexicon or habits file cannot.
        {"a word across a line break and a habit with a tab",
         reflection({{"张伟明天", "章伟\n明天"}}, {"先写\t结论"}),
         "章伟\n明天来开会",
         {},
         "learn 复盘：词对 0/1 过校验，习惯不变"},
        {"a word across a line separator",
         reflection({{"张伟明天", "章伟\u2028明天"}}),
         "章伟\u2028明天来开会",
         {},
         "learn 复盘：词对 0/1 过校验，习惯不变"},
        {"a reply that is not JSON",
         "好的，我来复盘一下",
         "章伟明天来开会",
         {},
         "learn 复盘失败（网络 / 非法 JSON），本次放弃"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LexiconSync::saveLexicon(c.lexicon));
        fs::remove(LexiconSync::habitsFile());
        const std::string lexiconBefore = fileText(LexiconSync::lexiconFile());
        gateway_.queueChatReplies({c.reply});
        const std::size_t before = times(c.logged);
        open();
        dictate("张伟明天来开会");
        edit(c.corrected);
        learner_->settle(false);
        ASSERT_TRUE(loop_.runUntil([&] { return times(c.logged) > before; }, 10));
        loop_.runUntilIdle();
        EXPECT_TRUE(learned_.empty());
        EXPECT_EQ(fileText(LexiconSync::lexiconFile()), lexiconBefore);
        EXPECT_FALSE(fs::exists(LexiconSync::habitsFile()));
    }
}

TEST_F(Learning, HabitsAloneAreWrittenAndReportedWithoutPairs) {
    ASSERT_TRUE(LexiconSync::saveHabits({"数字用阿拉伯数字"}));
    gateway_.queueChatReplies({reflection({}, {"数字用阿拉伯数字", "「那个」是口癖，直接删"})});
    correctTheExample();
    ASSERT_TRUE(settleAndReflect());
    ASSERT_TRUE(loop_.runUntil([&] { return !learned_.empty(); }, 5));
    EXPECT_TRUE(learned_[0].pairs.empty());
    EXPECT_TRUE(learned_[0].habitsUpdated);
    EXPECT_FALSE(fs::exists(LexiconSync::lexiconFile()));
    EXPECT_EQ(LexiconSync::loadHabits(), (std::vector<std::string>{"数字用阿拉伯数字", "「那个」是口癖，直接删"}));
    EXPECT_NE(reflections().at(0).find("【当前习惯清单】\n- 数字用阿拉伯数字"), std::string::npos);
    learned_[0].undo();
    EXPECT_EQ(LexiconSync::loadHabits(), (std::vector<std::string>{"数字用阿拉伯数字"}));
}

TEST_F(Learning, NotSignedInSendsNothing) {
    ASSERT_TRUE(AccountTokenStore::write(std::nullopt));
    correctTheExample();
    learner_->settle(false);
    EXPECT_TRUE(logged("learn 未登录，复盘不可用"));
    EXPECT_TRUE(reflections().empty());
}

TEST_F(Learning, RegionsThatAreNoCorrectionNeverReachTheModel) {
    open("前文。。后文", {3, 0});
    dictate("张伟明天来开会");
    edit("前文。张伟明天来开会吧。后文");
    learner_->settle(false);
    EXPECT_TRUE(logged("learn 区域无实质编辑（没改 / 纯追加 / 全删 / 超长），不复盘"));
    EXPECT_TRUE(gateway_.requests().empty());
}

// The habits the reflection was asked with are re-read before its list is saved: an
// edit made meanwhile (the settings program) is kept, and the habits count as
// unchanged; the words are still learned.
TEST_F(Learning, HabitsEditedDuringTheReflectionAreKept) {
    gateway_.queueChatReplies({reflection({{"张伟", "章伟"}}, {"模型的新习惯"})});
    correctTheExample();
    learner_->settle(false);
    // The request is on its way; its answer runs only on the loop.
    ASSERT_TRUE(LexiconSync::saveHabits({"用户刚写的习惯"}));
    ASSERT_TRUE(loop_.runUntil([&] { return !learned_.empty(); }, 10));
    EXPECT_TRUE(logged("learn 习惯文件在复盘期间已被改动，保留现有内容"));
    EXPECT_EQ(learned_[0].pairs.size(), 1u);
    EXPECT_FALSE(learned_[0].habitsUpdated);
    EXPECT_EQ(LexiconSync::loadHabits(), (std::vector<std::string>{"用户刚写的习惯"}));
    learned_[0].undo();
    EXPECT_EQ(LexiconSync::loadHabits(), (std::vector<std::string>{"用户刚写的习惯"}));
    EXPECT_TRUE(LexiconSync::loadLexicon().empty());
}

// The undo takes back what this learning wrote and nothing the user changed since.
TEST_F(Learning, TheUndoKeepsWhatTheUserChangedAfterTheLearning) {
    ASSERT_TRUE(LexiconSync::saveLexicon({{"章伟", "", "同事"}, {"万象", "wanxiang", ""}}));
    gateway_.queueChatReplies({reflection({{"张伟", "章伟"}, {"李雷", "黎蕾"}, {"王芳", "汪芳"}}, {"人名照用户写法"})});
    open();
    dictate("张伟、李雷和王芳");
    edit("章伟、黎蕾和汪芳");
    learner_->settle(false);
    ASSERT_TRUE(loop_.runUntil([&] { return !learned_.empty(); }, 10));
    ASSERT_EQ(learned_[0].pairs.size(), 3u);
    EXPECT_EQ(LexiconSync::loadLexicon(),
              (std::vector<LexiconEntry>{{"章伟", "zhangwei", "同事；语音常误识别为『张伟』"},
                                         {"万象", "wanxiang", ""},
                                         {"黎蕾", "lilei", "语音常误识别为『李雷』"},
                                         {"汪芳", "wangfang", "语音常误识别为『王芳』"}}));

    // Meanwhile the user adds a word, annotates a learned one, and adds a habit.
    ASSERT_TRUE(LexiconSync::saveLexicon({{"章伟", "zhangwei", "同事；语音常误识别为『张伟』"},
                                          {"万象", "wanxiang", ""},
                                          {"黎蕾", "lilei", "大学同学"},
                                          {"汪芳", "wangfang", "语音常误识别为『王芳』"},
                                          {"小红书", "xiaohongshu", ""}}));
    ASSERT_TRUE(LexiconSync::saveHabits({"人名照用户写法", "用户加的"}));
    learned_[0].undo();
    EXPECT_EQ(LexiconSync::loadLexicon(), (std::vector<LexiconEntry>{{"章伟", "", "同事"},
                                                                     {"万象", "wanxiang", ""},
                                                                     {"黎蕾", "lilei", "大学同学"},
                                                                     {"小红书", "xiaohongshu", ""}}));
    EXPECT_EQ(LexiconSync::loadHabits(), (std::vector<std::string>{"人名照用户写法", "用户加的"}));
    EXPECT_TRUE(logged("learn 撤销：习惯文件已被改动，保留现有内容"));
}

// A file that cannot be written: the lexicon first, then the habits. Words already
// saved are reported with their undo; a failed lexicon reports nothing.
TEST_F(Learning, AFailedSaveIsLoggedAndOnlyWhatWasSavedIsReported) {
    std::vector<std::string> system;
    SystemLog::setSink([&](const std::string& line) {
        if (line.starts_with("Sivo: 纠错学习")) system.push_back(line);
    });
    struct Case {
        const char* name;
        fs::path blocked;  // a folder in the file's place
        bool reported;
    };
    const std::vector<Case> cases{
        {"the habits", LexiconSync::habitsFile(), true},
        {"the lexicon", LexiconSync::lexiconFile(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        learned_.clear();
        system.clear();
        fs::remove_all(LexiconSync::lexiconFile());
        fs::remove_all(LexiconSync::habitsFile());
        fs::create_directory(c.blocked);
        gateway_.queueChatReplies({reflection({{"张伟", "章伟"}}, {"新习惯"})});
        correctTheExample();
        ASSERT_TRUE(settleAndReflect());
        loop_.runUntilIdle();
        ASSERT_EQ(system.size(), 1u);
        EXPECT_TRUE(system[0].starts_with("Sivo: 纠错学习落库失败: ")) << system[0];
        ASSERT_EQ(learned_.size(), c.reported ? 1u : 0u);
        if (!c.reported) continue;
        EXPECT_EQ(learned_[0].pairs.size(), 1u);
        EXPECT_FALSE(learned_[0].habitsUpdated);
        EXPECT_EQ(LexiconSync::loadLexicon().size(), 1u);
        learned_[0].undo();
        EXPECT_TRUE(LexiconSync::loadLexicon().empty());
        EXPECT_TRUE(fs::is_directory(LexiconSync::habitsFile()));
    }
    SystemLog::setSink(nullptr);
}

}  // namespace
}  // namespace sivo::learning
