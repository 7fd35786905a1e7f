#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/base/AtomicFile.h"
#include "platform/base/Dates.h"
#include "shell/voice/VoiceHistoryLog.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

std::string fileText() { return AtomicFile::read(VoiceHistoryLog::url()).value_or("<missing>"); }

SystemTime at(const char* iso) { return *dates::parseISO8601(iso); }

class VoiceHistoryLogTest : public ::testing::Test {
protected:
    testing::TemporaryHome home_;
};

TEST_F(VoiceHistoryLogTest, FirstAppendWritesTheHeaderThenTheLine) {
    EXPECT_EQ(VoiceHistoryLog::headerTemplate().size(), 276u);
    VoiceHistoryLog::append("你好，世界", at("2025-03-01T08:00:00Z"));
    EXPECT_EQ(fileText(), VoiceHistoryLog::headerTemplate() + "2025-03-01T08:00:00Z\t你好，世界\n");
    struct stat info {};
    ASSERT_EQ(stat(VoiceHistoryLog::url().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(VoiceHistoryLog::url().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(VoiceHistoryLogTest, BlankTextCreatesNothing) {
    VoiceHistoryLog::append(" \n\t\r\n ", at("2025-03-01T08:00:00Z"));
    VoiceHistoryLog::append("", at("2025-03-01T08:00:00Z"));
    EXPECT_FALSE(std::filesystem::exists(VoiceHistoryLog::url().parent_path()));
}

TEST_F(VoiceHistoryLogTest, TextsComeBackUnchangedNewestFirst) {
    const std::vector<std::string> texts = {"  前后有空格  ", "第一行\n第二行\r\n", "tab\there \\ back\\n", "最后"};
    // Out of time order on purpose: the file order decides.
    const char* times[] = {"2025-03-01T08:00:03Z", "2025-03-01T08:00:01Z", "2025-03-01T08:00:04Z",
                           "2025-03-01T08:00:02Z"};
    for (std::size_t i = 0; i < texts.size(); ++i) VoiceHistoryLog::append(texts[i], at(times[i]));
    const auto loaded = VoiceHistoryLog::load();
    ASSERT_EQ(loaded.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(loaded[i].text, texts[texts.size() - 1 - i]);
        EXPECT_EQ(loaded[i].at, at(times[texts.size() - 1 - i]));
    }
    // One line per entry after the three header lines.
    const std::string text = fileText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 4);
}

TEST_F(VoiceHistoryLogTest, HandEditedFileWithoutFinalLineFeedKeepsBothLines) {
    VoiceHistoryLog::append("一", at("2025-03-01T08:00:00Z"));
    // The user deletes the last line feed in an editor.
    std::string text = fileText();
    text.pop_back();
    ASSERT_FALSE(AtomicFile::write(VoiceHistoryLog::url(), text, 0600));
    VoiceHistoryLog::append("二", at("2025-03-01T08:00:01Z"));
    const auto loaded = VoiceHistoryLog::load();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].text, "二");
    EXPECT_EQ(loaded[1].text, "一");
}

TEST_F(VoiceHistoryLogTest, MissingEmptiedOrBrokenFiles) {
    EXPECT_TRUE(VoiceHistoryLog::load().empty());
    VoiceHistoryLog::append("一", at("2025-03-01T08:00:00Z"));

    // Deleted between two appends: the header comes back.
    std::filesystem::remove(VoiceHistoryLog::url());
    VoiceHistoryLog::append("二", at("2025-03-01T08:00:01Z"));
    EXPECT_EQ(fileText(), VoiceHistoryLog::headerTemplate() + "2025-03-01T08:00:01Z\t二\n");

    // Emptied by the user: no header again, lines are simply appended.
    ASSERT_FALSE(AtomicFile::write(VoiceHistoryLog::url(), "", 0600));
    VoiceHistoryLog::append("三", at("2025-03-01T08:00:02Z"));
    EXPECT_EQ(fileText(), "2025-03-01T08:00:02Z\t三\n");

    // Lines that do not parse are skipped; a file that is not UTF-8 reads as empty.
    ASSERT_FALSE(AtomicFile::write(
        VoiceHistoryLog::url(),
        VoiceHistoryLog::headerTemplate() + "garbage\nnot-a-time\tx\n2025-03-01T08:00:02Z\t三\n", 0600));
    ASSERT_EQ(VoiceHistoryLog::load().size(), 1u);
    ASSERT_FALSE(AtomicFile::write(VoiceHistoryLog::url(), "2025-03-01T08:00:02Z\t\xff\xfe\n", 0600));
    EXPECT_TRUE(VoiceHistoryLog::load().empty());
    // A text that is not UTF-8 is not written at all.
    VoiceHistoryLog::append("\xc3\x28", at("2025-03-01T08:00:03Z"));
    EXPECT_EQ(fileText(), "2025-03-01T08:00:02Z\t\xff\xfe\n");
}

}  // namespace
}  // namespace sivo
