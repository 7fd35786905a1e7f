// The archive's records: which folders are meetings, their order, the files and
// texts a record takes, the migration of old-layout folders, and the commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "core/meeting/MeetingArchiveDateFormat.h"
#include "platform/base/SystemLog.h"
#include "platform/base/Text.h"
#include "shell/meeting/MeetingFolderArchive.h"
#include "shell/meeting/MeetingManifestStore.h"
#include "shell/meeting/MeetingProcessingQueue.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using Phase = MeetingProcessingPhase;
using testing::writeFile;

SystemTime local(const char* text) { return *dates::parseLocal(text, "yyyy-MM-dd HH:mm:ss"); }

// Times are local: pin the zone.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) savedTZ_ = tz;
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
        root_ = temp_.path() / "Meetings";
        testing::makeFolders(root_);
    }
    void TearDown() override {
        SystemLog::setSink(nullptr);
        if (savedTZ_) {
            setenv("TZ", savedTZ_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    struct Meeting {
        std::string name;
        SystemTime start = local("2026-03-01 09:30:05");
        std::optional<std::int64_t> duration = 3'723'000;
        std::optional<Phase> phase = Phase::completed;
        std::optional<std::int64_t> activeGeneration;
        std::vector<MeetingStem> stems = {MeetingStem{MeetingAudioSource::microphone, "麦克风.m4a", 48000, 1, 3, "x"}};
        bool legacyWithoutRecording = false;
    };

    // A meeting folder; `adjust` changes the defaults.
    fs::path make(std::string name, const std::function<void(Meeting&)>& adjust = {}) {
        Meeting meeting;
        meeting.name = std::move(name);
        if (adjust) adjust(meeting);
        const fs::path folder = root_ / meeting.name;
        testing::makeFolders(folder);
        std::optional<MeetingProcessingAttempt> attempt;
        if (meeting.phase) {
            attempt = MeetingProcessingAttempt{};
            attempt->phase = *meeting.phase;
        }
        MeetingManifest manifest(Uuid::random(), MeetingCaptureSelection::microphone, meeting.start, std::nullopt,
                                 meeting.duration, meeting.stems, attempt, meeting.activeGeneration, {},
                                 meeting.legacyWithoutRecording);
        EXPECT_TRUE(MeetingManifestStore::save(manifest, folder).ok());
        return folder;
    }

    MeetingRecord only(const fs::path& folder) {
        auto made = MeetingFolderArchive::record(folder);
        EXPECT_TRUE(made.has_value()) << folder;
        return made ? *made : MeetingRecord{};
    }

    testing::TempFolder temp_;
    fs::path root_;
    std::optional<std::string> savedTZ_;
};

TEST_F(ArchiveTest, AMissingRootIsAnEmptyArchive) {
    fs::remove_all(root_);
    EXPECT_TRUE(MeetingFolderArchive(root_).list().empty());
    EXPECT_FALSE(fs::exists(root_));
}

TEST_F(ArchiveTest, WhatIsListedAndInWhichOrder) {
    make("early", [&](Meeting& m) { m.start = local("2026-03-01 08:00:00"); });
    make("late", [&](Meeting& m) { m.start = local("2026-03-02 08:00:00"); });
    make("same-a", [&](Meeting& m) { m.start = local("2026-03-01 12:00:00"); });
    make("same-b", [&](Meeting& m) { m.start = local("2026-03-01 12:00:00"); });
    make(".hidden", [&](Meeting& m) { m.start = local("2026-03-03 08:00:00"); });
    writeFile(root_ / "plain-file", "x");
    // A new-layout folder whose manifest is missing or broken is no meeting, and
    // is not migrated either.
    testing::makeFolders(root_ / "2026-03-01 093000-abcdef12");
    writeFile(root_ / "2026-03-01 100000-12345678" / "meeting.json", "{ broken");
    // A link is not a folder of the root.
    fs::create_directory_symlink(root_ / "late", root_ / "linked");

    // Equal start times keep the listing's order.
    std::vector<std::string> sameOrder;
    for (const auto& entry : fs::directory_iterator(root_)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("same-")) sameOrder.push_back(name);
    }
    std::vector<std::string> names;
    for (const auto& record : MeetingFolderArchive(root_).list()) names.push_back(record.folder.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"late", sameOrder[0], sameOrder[1], "early"}));
    EXPECT_FALSE(fs::exists(root_ / "2026-03-01 093000-abcdef12" / "meeting.json"));
    EXPECT_EQ(testing::readFile(root_ / "2026-03-01 100000-12345678" / "meeting.json"), "{ broken");
}

TEST_F(ArchiveTest, AMigratedOldLayoutFolder) {
    const fs::path folder = root_ / "2024-03-05 091500";
    writeFile(
        folder / "逐字稿.md",
        "# 会议逐字稿\n\n- 录入声道：麦克风 + 电脑声音\n- 开始：2024-03-05 09:15:03\n- 结束： 2024-03-05 10:20:33\t\n"
        "- 时长：1:05:30\n\n[00:00:00]【本地 1】早上好\n");
    writeFile(folder / "纪要.md", "# 季度复盘\n\n## 结论与决定\n- 继续\n");

    const auto records = MeetingFolderArchive(root_).list();
    ASSERT_EQ(records.size(), 1u);
    const MeetingRecord& record = records[0];
    auto manifest = MeetingManifestStore::load(folder);
    ASSERT_TRUE(manifest.ok());
    EXPECT_EQ(manifest->startedAt(), local("2024-03-05 09:15:03"));
    EXPECT_EQ(manifest->endedAt, local("2024-03-05 10:20:33"));
    EXPECT_EQ(manifest->durationMilliseconds, 3'930'000);
    EXPECT_EQ(manifest->captureSelection(), MeetingCaptureSelection::microphoneAndSystemAudio);
    EXPECT_TRUE(manifest->stems.empty());
    EXPECT_TRUE(manifest->legacyWithoutRecording);
    EXPECT_FALSE(manifest->activeGeneration);
    ASSERT_TRUE(manifest->processing);
    EXPECT_EQ(manifest->processing->phase, Phase::completed);
    EXPECT_FALSE(manifest->processing->cloudJobID || manifest->processing->resultHash ||
                 manifest->processing->publishedGeneration || manifest->processing->error);

    EXPECT_EQ(record.duration, "1:05:30");
    EXPECT_EQ(record.processingPhase, Phase::completed);
    EXPECT_FALSE(record.canRegenerate);
    EXPECT_FALSE(record.canRetranscribe);
    EXPECT_EQ(record.transcriptURL, folder / "逐字稿.md");
    EXPECT_EQ(record.noteURL, folder / "纪要.md");
    EXPECT_EQ(record.title, "季度复盘");

    // Migrated once: the next listing reads the manifest as it is.
    const std::string written = testing::readFile(folder / "meeting.json");
    EXPECT_EQ(MeetingFolderArchive(root_).list(), records);
    EXPECT_EQ(testing::readFile(folder / "meeting.json"), written);
}

TEST_F(ArchiveTest, OldLayoutVariants) {
    struct Case {
        const char* name;
        std::optional<std::string> transcript;
        bool minutes;
        SystemTime start;
        std::optional<SystemTime> end;
        std::optional<std::int64_t> duration;
        std::optional<std::string> shown;
    };
    const SystemTime named = local("2024-03-05 09:15:00");
    const std::vector<Case> cases{
        {"no minutes: no attempt", "- 开始：2024-03-05 09:15:03\n- 结束：2024-03-05 09:16:03\n", false,
         local("2024-03-05 09:15:03"), local("2024-03-05 09:16:03"), 60'000, "0:01:00"},
        {"unparsable lines", "- 开始：昨天\n- 结束：2024-03-05 9:16\n- 开始：2024-03-05 09:15:03\n", true, named,
         std::nullopt, std::nullopt, std::nullopt},
        {"end before start", "\n\n- 开始：2024-03-05 09:15:03\n- 结束：2024-03-05 09:00:00\n", true,
         local("2024-03-05 09:15:03"), local("2024-03-05 09:00:00"), 0, "0:00:00"},
        {"no transcript", std::nullopt, true, named, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        const fs::path folder = root_ / "2024-03-05 091500";
        testing::makeFolders(folder);
        if (c.transcript) writeFile(folder / "逐字稿.md", *c.transcript);
        if (c.minutes) writeFile(folder / "纪要.md", "# 纪要\n");
        const auto record = only(folder);
        auto manifest = MeetingManifestStore::load(folder);
        ASSERT_TRUE(manifest.ok());
        EXPECT_EQ(manifest->startedAt(), c.start);
        EXPECT_EQ(manifest->endedAt, c.end);
        EXPECT_EQ(manifest->durationMilliseconds, c.duration);
        EXPECT_EQ(record.duration, c.shown);
        EXPECT_EQ(manifest->processing.has_value(), c.minutes);
        EXPECT_EQ(record.processingPhase.has_value(), c.minutes);
    }
}

TEST_F(ArchiveTest, AFailedMigrationIsLoggedAndTriedAgain) {
    std::vector<std::string> log;
    SystemLog::setSink([&](const std::string& line) { log.push_back(line); });
    const fs::path folder = root_ / "2024-03-05 091500";
    writeFile(folder / "纪要.md", "# 纪要\n");
    // meeting.json cannot be written while a folder is in its place.
    writeFile(folder / "meeting.json" / "in-the-way", "x");
    EXPECT_TRUE(MeetingFolderArchive(root_).list().empty());
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().starts_with("Sivo meeting: 旧档案 manifest 迁移失败：")) << log.back();

    fs::remove_all(folder / "meeting.json");
    EXPECT_EQ(MeetingFolderArchive(root_).list().size(), 1u);
}

TEST_F(ArchiveTest, FilesComeFromTheActiveGenerationOrTheRoot) {
    const fs::path folder = make("m", [&](Meeting& m) { m.activeGeneration = 3; });
    writeFile(folder / "generations" / "000003" / "逐字稿.md", "[00:00:01]【发言人 1】新的\n");
    writeFile(folder / "纪要.md", "# 根上的纪要\n");
    writeFile(folder / "逐字稿.md", "[00:00:01]【发言人 1】旧的\n");
    auto record = only(folder);
    EXPECT_EQ(record.transcriptURL, folder / "generations" / "000003" / "逐字稿.md");
    EXPECT_EQ(record.noteURL, folder / "纪要.md");
    EXPECT_EQ(record.title, "根上的纪要");
    EXPECT_TRUE(record.canRegenerate);
    EXPECT_TRUE(record.canRetranscribe);

    fs::remove(folder / "纪要.md");
    fs::remove(folder / "generations" / "000003" / "逐字稿.md");
    record = only(folder);
    EXPECT_EQ(record.transcriptURL, folder / "逐字稿.md");
    EXPECT_FALSE(record.noteURL);
    EXPECT_FALSE(record.minutes);
    EXPECT_EQ(record.transcriptExcerpt, "旧的");
    EXPECT_TRUE(record.canRegenerate);

    // Not UTF-8: the minutes are absent, the record stays.
    writeFile(folder / "纪要.md", "\xff\xfe# x");
    record = only(folder);
    EXPECT_EQ(record.noteURL, folder / "纪要.md");
    EXPECT_FALSE(record.minutes);
}

// Another user's folder is no meeting of this user's, nor is anything under a
// root that another user owns; the user's own folders open to others are closed.
TEST_F(ArchiveTest, OnlyTheUsersOwnFoldersAreListed) {
    constexpr uid_t kOther = 54321;
    const fs::path own = make("own");
    const fs::path planted = make("planted");
    ::chmod(own.c_str(), 0777);
    ::chmod(root_.c_str(), 0755);
    if (::chown(planted.c_str(), kOther, kOther) != 0) GTEST_SKIP() << "needs root to chown";
    std::vector<std::string> logged;
    SystemLog::setSink([&](const std::string& line) { logged.push_back(line); });

    std::vector<std::string> names;
    for (const auto& record : MeetingFolderArchive(root_).list()) names.push_back(record.folder.filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"own"});
    EXPECT_FALSE(MeetingFolderArchive::record(planted));
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_EQ(fs::status(root_).permissions() & fs::perms::all, fs::perms(0700));
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.front().find("planted"), std::string::npos) << logged.front();

    ASSERT_EQ(::chown(root_.c_str(), kOther, kOther), 0);
    EXPECT_TRUE(MeetingFolderArchive(root_).list().empty());
}

// Minutes and transcripts are read without following a link and only as regular
// files: a link (here to a secret outside the folder) or a FIFO counts as missing,
// and the other place is taken as if it were.
TEST_F(ArchiveTest, LinkedOrSpecialFilesCountAsMissing) {
    writeFile(temp_.path() / "secret", "# 秘密\n");
    const fs::path folder = make("m", [&](Meeting& m) { m.activeGeneration = 1; });
    const fs::path generation = folder / "generations" / "000001";
    writeFile(folder / "逐字稿.md", "[00:00:01]【发言人 1】根上的\n");
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"linked files",
         [&] {
             testing::makeFolders(generation);
             fs::create_symlink(temp_.path() / "secret", generation / "纪要.md");
             fs::create_symlink(temp_.path() / "secret", generation / "逐字稿.md");
         }},
        {"FIFOs",
         [&] {
             testing::makeFolders(generation);
             ASSERT_EQ(::mkfifo((generation / "纪要.md").c_str(), 0600), 0);
             ASSERT_EQ(::mkfifo((generation / "逐字稿.md").c_str(), 0600), 0);
         }},
        {"a linked generations folder",
         [&] {
             testing::makeFolders(temp_.path() / "elsewhere" / "000001");
             writeFile(temp_.path() / "elsewhere" / "000001" / "纪要.md", "# 秘密\n");
             fs::create_directory_symlink(temp_.path() / "elsewhere", folder / "generations");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "generations");
        c.plant();
        const MeetingRecord record = only(folder);
        EXPECT_FALSE(record.noteURL);
        EXPECT_FALSE(record.minutes);
        EXPECT_EQ(record.transcriptURL, folder / "逐字稿.md");
        EXPECT_EQ(record.transcriptExcerpt, "根上的");
    }
}

TEST_F(ArchiveTest, Titles) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {"# 会议纪要\n\n## 待办\n- 无\n", "3月1日 09:30"},
        {"## 待办\n- 无\n", "3月1日 09:30"},
        {"#  \n", "3月1日 09:30"},
        {"", "3月1日 09:30"},
        {std::nullopt, "3月1日 09:30"},
        {"# 发布计划\n", "发布计划"},
    };
    const fs::path folder = make("m");
    for (const auto& [minutes, title] : cases) {
        SCOPED_TRACE(minutes.value_or("(no minutes)"));
        std::error_code ignored;
        fs::remove(folder / "纪要.md", ignored);
        if (minutes) writeFile(folder / "纪要.md", *minutes);
        const auto record = only(folder);
        EXPECT_EQ(record.title, title);
        EXPECT_EQ(record.minutes.has_value(), minutes.has_value());
    }
    EXPECT_EQ(MeetingFolderArchive::usableTitle(" 会议纪要 "), " 会议纪要 ");
    EXPECT_EQ(MeetingFolderArchive::usableTitle("会议纪要"), std::nullopt);
    EXPECT_EQ(MeetingArchiveDateFormat::full(local("2026-03-01 09:30:05")), "2026年3月1日 09:30");
    EXPECT_EQ(MeetingArchiveDateFormat::compact(local("2026-12-11 19:05:00")), "12月11日 19:05");
}

TEST_F(ArchiveTest, ExcerptsAndTheSearchText) {
    const fs::path folder = make("m", [&](Meeting& m) { m.phase = std::nullopt; });
    std::string speech;
    for (int i = 0; i < 200; ++i) speech += "说话内容十个字！";  // 8 characters
    writeFile(folder / "逐字稿.md", "# 会议逐字稿\n\n- 开始：2026-03-01 09:30:05\n\n[00:00:00]【发言人 1】" +
                                        speech.substr(0, 3 * 1200) + "\n\n[00:01:00]【发言人 2】" +
                                        speech.substr(3 * 1200) + "\n");
    auto record = only(folder);
    ASSERT_EQ(text::graphemeCount(record.transcriptExcerpt), 1601u);
    EXPECT_TRUE(record.transcriptExcerpt.ends_with("…"));
    EXPECT_EQ(record.transcriptExcerpt.substr(0, 3 * 1200 + 1), speech.substr(0, 3 * 1200) + "\n");
    EXPECT_EQ(record.searchIndex, "3月1日 09:30\n" + record.transcriptExcerpt);
    EXPECT_EQ(record.overviewFallback(), record.transcriptExcerpt);
    EXPECT_FALSE(record.processingPhase);
    EXPECT_FALSE(record.isFailed());

    writeFile(folder / "逐字稿.md", "[00:00:00]【发言人 1】" + speech.substr(0, 3 * 1600) + "\n");
    EXPECT_EQ(only(folder).transcriptExcerpt, speech.substr(0, 3 * 1600));

    EXPECT_EQ(
        MeetingFolderArchive::transcriptExcerpt("# 头\n\n- 时长：1:00\n[1]【甲】 一】二\n没有括号\n\n[2]【乙】\n"),
        " 一】二\n");
}

TEST_F(ArchiveTest, WithMinutesTheOverviewComesFromThem) {
    const fs::path folder = make("m");
    writeFile(folder / "逐字稿.md", "[00:00:00]【发言人 1】说过的话\n");
    struct Case {
        std::string minutes;
        std::string overview;
    };
    const std::vector<Case> cases{
        {"# 标题\n前言\n\n## 结论与决定\n- 继续\n", "前言"},
        {"# 标题\n\n## 结论与决定\n\n## 讨论要点\n- 节奏\n", "- 节奏"},
        {"# 标题\n\n## 结论与决定\n\n## 待办\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        writeFile(folder / "纪要.md", c.minutes);
        const auto record = only(folder);
        ASSERT_TRUE(record.minutes);
        EXPECT_EQ(record.transcriptExcerpt, "");
        EXPECT_EQ(record.searchIndex, "标题\n" + record.minutes->plainText() + "\n");
        EXPECT_EQ(record.overviewFallback().find(c.overview), 0u) << record.overviewFallback();
        if (c.overview.empty()) {
            EXPECT_EQ(record.overviewFallback(), "");
        }
    }
}

TEST_F(ArchiveTest, FailedPhases) {
    const std::vector<std::pair<std::optional<Phase>, bool>> cases{
        {Phase::failedRetryable, true}, {Phase::failedTerminal, true}, {Phase::waitingForCredit, false},
        {Phase::completed, false},      {std::nullopt, false},
    };
    for (const auto& [phase, failed] : cases) {
        const auto wanted = phase;  // clang 14 cannot capture a structured binding
        const auto record = only(make("m", [&](Meeting& m) { m.phase = wanted; }));
        EXPECT_EQ(record.processingPhase, phase);
        EXPECT_EQ(record.isFailed(), failed);
    }
    EXPECT_FALSE(only(make("no-stems", [](Meeting& m) { m.stems.clear(); })).canRetranscribe);
    EXPECT_FALSE(only(make("legacy", [&](Meeting& m) { m.legacyWithoutRecording = true; })).canRetranscribe);
    EXPECT_EQ(only(make("no-duration", [&](Meeting& m) { m.duration = std::nullopt; })).duration, std::nullopt);
}

// The commands go to the program's processing queue.
TEST_F(ArchiveTest, CommandsReachTheQueue) {
    struct Queue final : MeetingProcessingQueue {
        std::vector<std::string> calls;
        void retry(const fs::path& f) override { calls.push_back("retry " + f.filename().string()); }
        void regenerate(const fs::path& f) override { calls.push_back("regenerate " + f.filename().string()); }
        void retranscribe(const fs::path& f) override { calls.push_back("retranscribe " + f.filename().string()); }
        void deleteMeeting(const fs::path& f, std::function<void(Result<void>)> done) override {
            calls.push_back("delete " + f.filename().string());
            done({});
        }
    };
    auto queue = std::make_shared<Queue>();
    MeetingProcessingQueue::setShared(queue);
    MeetingFolderArchive archive(root_);
    archive.retry(root_ / "a");
    archive.regenerate(root_ / "b");
    archive.retranscribe(root_ / "c");
    bool deleted = false;
    archive.deleteMeeting(root_ / "d", [&](Result<void> outcome) { deleted = outcome.ok(); });
    MeetingProcessingQueue::setShared(nullptr);
    EXPECT_EQ(queue->calls, (std::vector<std::string>{"retry a", "regenerate b", "retranscribe c", "delete d"}));
    EXPECT_TRUE(deleted);
}

}  // namespace
}  // namespace sivo
