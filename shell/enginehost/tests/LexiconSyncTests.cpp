#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/engineconfig/CustomPhraseBlock.h"
#include "core/engineconfig/LexiconFile.h"
#include "platform/base/SystemLog.h"
#include "shell/enginehost/LexiconSync.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

mode_t modeOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

// Makes every write past a few bytes fail (EFBIG), for root as for anyone.
class FileSizeLimit {
public:
    FileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved_;
        small.rlim_cur = 8;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }

private:
    struct rlimit saved_ {};
    void (*previous_)(int) = nullptr;
};

// A temporary home (HOME points at it) and the system log captured.
class LexiconSyncTest : public ::testing::Test {
protected:
    fs::path home;
    fs::path data;
    fs::path rime;
    std::vector<std::string> log;
    std::string previousHome;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "sivo-lexicon-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        home = pattern;
        if (const char* value = std::getenv("HOME")) previousHome = value;
        ::setenv("HOME", home.c_str(), 1);
        data = home / "Library" / "Sivo";
        rime = data / "Rime";
        SystemLog::setSink([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override {
        SystemLog::setSink(nullptr);
        ::setenv("HOME", previousHome.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }
    fs::path customPhrase() const { return rime / "custom_phrase.txt"; }
};

TEST_F(LexiconSyncTest, SavesAndLoadsTheThreeFiles) {
    ASSERT_TRUE(
        LexiconSync::saveLexicon({{"万象", "wan xiang", "Rime 输入方案"}, {"#注释", "", ""}, {"Sivo", "", ""}}));
    EXPECT_EQ(readFile(data / "lexicon.txt"), LexiconFile::lexiconHeader() + "万象\twan xiang\tRime 输入方案\nSivo\n");
    EXPECT_EQ(LexiconSync::loadLexicon(),
              (std::vector<LexiconEntry>{{"万象", "wan xiang", "Rime 输入方案"}, {"Sivo", "", ""}}));

    ASSERT_TRUE(LexiconSync::saveSnippets({{"SJH", "13800138000"}}));
    EXPECT_EQ(readFile(data / "snippets.txt"), LexiconFile::snippetsHeader() + "sjh\t13800138000\n");
    EXPECT_EQ(LexiconSync::loadSnippets(), (std::vector<SnippetEntry>{{"sjh", "13800138000"}}));

    ASSERT_TRUE(LexiconSync::saveHabits({"少用感叹号", "一条\n习惯"}));
    EXPECT_EQ(readFile(data / "habits.txt"), LexiconFile::habitsHeader() + "少用感叹号\n一条 习惯\n");
    EXPECT_EQ(LexiconSync::loadHabits(), (std::vector<std::string>{"少用感叹号", "一条 习惯"}));

    // the user's files are private, and so is the folder made for them
    for (const char* name : {"lexicon.txt", "snippets.txt", "habits.txt"})
        EXPECT_EQ(modeOf(data / name), 0600u) << name;
    EXPECT_EQ(modeOf(data), 0700u);
}

TEST_F(LexiconSyncTest, EmptySavesWriteTheHeaderAlone) {
    ASSERT_TRUE(LexiconSync::saveLexicon({}));
    ASSERT_TRUE(LexiconSync::saveHabits({}));
    ASSERT_TRUE(LexiconSync::saveSnippets({}));
    EXPECT_EQ(readFile(data / "lexicon.txt"), LexiconFile::lexiconHeader());
    EXPECT_EQ(readFile(data / "habits.txt"), LexiconFile::habitsHeader());
    EXPECT_EQ(readFile(data / "snippets.txt"), LexiconFile::snippetsHeader());
}

TEST_F(LexiconSyncTest, HabitsFromACrLfFileCarryNoCR) {
    writeFile(data / "habits.txt", "# 注释\r\n少用感叹号\r\n  \r\n数字用阿拉伯数字\r\n");
    EXPECT_EQ(LexiconSync::loadHabits(), (std::vector<std::string>{"少用感叹号", "数字用阿拉伯数字"}));
}

TEST_F(LexiconSyncTest, SaveErrorReachesTheCallerAndKeepsTheOldFile) {
    ASSERT_TRUE(LexiconSync::saveLexicon({{"旧", "", ""}}));
    Result<void> saved;
    {
        FileSizeLimit limit;
        saved = LexiconSync::saveLexicon({{"新", "", ""}});
    }
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find("lexicon.txt"), std::string::npos) << saved.error().message;
    EXPECT_EQ(LexiconSync::loadLexicon(), (std::vector<LexiconEntry>{{"旧", "", ""}}));
}

TEST_F(LexiconSyncTest, TemplatesOnlyForMissingFiles) {
    writeFile(data / "lexicon.txt", "");
    LexiconSync::ensureTemplates();
    EXPECT_EQ(readFile(data / "lexicon.txt"), "") << "an existing file is never touched";
    EXPECT_EQ(readFile(data / "snippets.txt"), LexiconFile::snippetsHeader());
    EXPECT_EQ(readFile(data / "habits.txt"), LexiconFile::habitsHeader());
    EXPECT_EQ(modeOf(data / "snippets.txt"), 0600u);
    EXPECT_EQ(modeOf(data / "habits.txt"), 0600u);
}

TEST_F(LexiconSyncTest, UnreadableUserFilesReadEmpty) {
    writeFile(data / "lexicon.txt", "caf\xe9\tx\n");
    testing::makeFolders(data / "snippets.txt");
    EXPECT_TRUE(LexiconSync::loadLexicon().empty());
    EXPECT_TRUE(LexiconSync::loadSnippets().empty());
    EXPECT_TRUE(LexiconSync::loadHabits().empty());
}

TEST_F(LexiconSyncTest, CustomPhraseWrittenOnlyWhenItsTextChanges) {
    // nothing to compile and no file: nothing written
    EXPECT_FALSE(LexiconSync::syncCustomPhrase(rime));
    EXPECT_FALSE(fs::exists(customPhrase()));

    testing::makeFolders(rime);
    ASSERT_TRUE(LexiconSync::saveLexicon({{"万象", "wanxiang", ""}, {"中国", "zhōng guó", ""}}));
    EXPECT_TRUE(LexiconSync::syncCustomPhrase(rime));
    const std::string expected = std::string(CustomPhraseBlock::beginMarker) + "\n万象\twanxiang\t50\n" +
                                 std::string(CustomPhraseBlock::endMarker) + "\n";
    EXPECT_EQ(readFile(customPhrase()), expected);
    EXPECT_EQ(modeOf(customPhrase()), 0600u);
    EXPECT_FALSE(LexiconSync::syncCustomPhrase(rime)) << "same text: not written again";

    ASSERT_TRUE(LexiconSync::saveSnippets({{"sjh", "13800138000"}}));
    EXPECT_TRUE(LexiconSync::syncCustomPhrase(rime));
    EXPECT_NE(readFile(customPhrase()).find("13800138000\tsjh\t50\n"), std::string::npos);

    // emptying both removes the region
    ASSERT_TRUE(LexiconSync::saveLexicon({}));
    ASSERT_TRUE(LexiconSync::saveSnippets({}));
    EXPECT_TRUE(LexiconSync::syncCustomPhrase(rime));
    EXPECT_EQ(readFile(customPhrase()), "\n");
    EXPECT_FALSE(LexiconSync::syncCustomPhrase(rime));
    EXPECT_TRUE(log.empty());
}

TEST_F(LexiconSyncTest, UserLinesOfCustomPhraseStay) {
    writeFile(customPhrase(), "# 我的短语\n自己\tzj\t1\n\n\n");
    ASSERT_TRUE(LexiconSync::saveSnippets({{"sjh", "13800138000"}}));
    EXPECT_TRUE(LexiconSync::syncCustomPhrase(rime));
    EXPECT_EQ(readFile(customPhrase()), "# 我的短语\n自己\tzj\t1\n\n" + std::string(CustomPhraseBlock::beginMarker) +
                                            "\n13800138000\tsjh\t50\n" + std::string(CustomPhraseBlock::endMarker) +
                                            "\n");
}

TEST_F(LexiconSyncTest, CustomPhraseThatIsNotUtf8IsLeftAlone) {
    const std::string latin1 = "caf\xe9\tcafe\t1\n";
    writeFile(customPhrase(), latin1);
    ASSERT_TRUE(LexiconSync::saveSnippets({{"sjh", "13800138000"}}));
    EXPECT_FALSE(LexiconSync::syncCustomPhrase(rime));
    EXPECT_EQ(readFile(customPhrase()), latin1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("Sivo: custom_phrase.txt")) << log[0];
}

TEST_F(LexiconSyncTest, UnreadableCustomPhraseIsLeftAlone) {
    testing::makeFolders(customPhrase());  // exists, but no file can be read there
    ASSERT_TRUE(LexiconSync::saveSnippets({{"sjh", "13800138000"}}));
    EXPECT_FALSE(LexiconSync::syncCustomPhrase(rime));
    EXPECT_TRUE(fs::is_directory(customPhrase()));
    EXPECT_EQ(log, std::vector<std::string>{"Sivo: 未读取 " + customPhrase().string() + "（是文件夹）"});
}

TEST_F(LexiconSyncTest, CustomPhraseWriteFailureIsLogged) {
    testing::makeFolders(rime);
    ASSERT_TRUE(LexiconSync::saveSnippets({{"sjh", "13800138000"}}));
    {
        FileSizeLimit limit;
        EXPECT_FALSE(LexiconSync::syncCustomPhrase(rime));
    }
    EXPECT_FALSE(fs::exists(customPhrase()));
    EXPECT_EQ(std::distance(fs::directory_iterator(rime), fs::directory_iterator()), 0) << "no temporary file left";
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("Sivo: custom_phrase 托管区写入失败: ")) << log[0];
}

TEST(LexiconSyncNames, Notification) {
    EXPECT_EQ(LexiconSync::rimeConfigDidChange, "com.tolm.sivo.rimeConfigDidChange");
}

}  // namespace
}  // namespace sivo
