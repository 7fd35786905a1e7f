// The queue's commands: resuming unfinished meetings, retry, regenerating the
// minutes, retranscribing and deleting, and what each does to meeting.json.
#include <unistd.h>

#include "shell/meeting/MeetingProcessingRun.h"
#include "support/MeetingQueueTestKit.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {
namespace {

using namespace meetingtest;

class QueueCommandTest : public QueueTestBase {
protected:
    // A completed meeting with generation `generation` published.
    fs::path publishedMeeting(std::int64_t generation, const std::string& name = "published") {
        MeetingFixture sample;
        sample.name = name;
        sample.phase = Phase::completed;
        sample.cloudJobID = "mj-old";
        sample.resultHash = "old-hash";
        sample.publishedGeneration = generation;
        sample.activeGeneration = generation;
        const fs::path folder = makeMeeting(sample);
        char number[16];
        std::snprintf(number, sizeof number, "%06lld", static_cast<long long>(generation));
        testing::writeFile(folder / "generations" / number / "逐字稿.md",
                           "# 会议逐字稿\n\n[00:00:01]【发言人 1】旧的逐字稿\n");
        testing::writeFile(folder / "generations" / number / "纪要.md", "# 旧纪要");
        return folder;
    }

    Result<void> remove(const fs::path& folder) {
        std::optional<Result<void>> outcome;
        queue().deleteMeeting(folder, [&](Result<void> removed) { outcome = removed; });
        if (!drive([&] { return outcome.has_value(); })) return Error{"test", 0, "no completion"};
        return *outcome;
    }
};

TEST_F(QueueCommandTest, ResumePendingTakesOnlyUnfinishedMeetings) {
    // Without a token a resumed meeting moves to waitingForLogin; the others stay.
    MeetingFixture sample;
    const std::vector<std::pair<std::string, Phase>> phases{{"completed", Phase::completed},
                                                            {"terminal", Phase::failedTerminal},
                                                            {"credit", Phase::waitingForCredit},
                                                            {".hidden", Phase::waitingForCredit}};
    for (const auto& [name, phase] : phases) {
        sample.name = name;
        sample.phase = phase;
        makeMeeting(sample);
    }
    sample.name = "no-attempt";
    sample.withAttempt = false;
    makeMeeting(sample);
    testing::writeFile(root() / "no-manifest" / "麦克风.m4a", "x");
    testing::writeFile(root() / "plain-file", "x");

    queue().resumePending();
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(phaseOf(root() / "completed"), Phase::completed);
    EXPECT_EQ(phaseOf(root() / "terminal"), Phase::failedTerminal);
    EXPECT_EQ(phaseOf(root() / "credit"), Phase::waitingForLogin);
    EXPECT_EQ(phaseOf(root() / ".hidden"), Phase::waitingForCredit);
    EXPECT_FALSE(manifestOf(root() / "no-attempt")->processing);
    EXPECT_FALSE(fs::exists(root() / "no-manifest" / "meeting.json"));
}

TEST_F(QueueCommandTest, ResumePendingWithoutARootCreatesNothing) {
    fs::remove_all(root());
    queue().resumePending();
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_FALSE(fs::exists(root()));
}

TEST_F(QueueCommandTest, RetryRewritesTheAttempt) {
    struct Case {
        const char* name;
        Phase phase;
        bool signedIn;
        Phase written;
    };
    const std::vector<Case> cases{
        {"retryable, signed in", Phase::failedRetryable, true, Phase::creatingJob},
        {"terminal keeps its phase", Phase::failedTerminal, true, Phase::failedTerminal},
        {"retryable, signed out", Phase::failedRetryable, false, Phase::waitingForLogin},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signedIn) {
            signIn();
        } else {
            ASSERT_TRUE(AccountTokenStore::write(std::nullopt));
        }
        gateway_.clearRequests();
        MeetingFixture sample;
        sample.name = "meeting-" + std::to_string(++index);
        sample.phase = c.phase;
        sample.error = "上一次的错误";
        sample.cloudJobID = "mj-unknown";
        const fs::path folder = makeMeeting(sample);
        if (c.signedIn) {
            // A run of the folder is going, held on the gateway before it saves
            // anything: retry's own write can be read, and it starts no second run.
            gateway_.addFault(
                {{"method", "GET"}, {"path", "/v1/meeting-jobs/mj-unknown"}, {"action", "delay"}, {"delay_ms", 500}});
            queue().enqueue(folder);
            ASSERT_TRUE(drive([&] { return requested("GET", "/v1/meeting-jobs/mj-unknown"); }));
        }
        queue().retry(folder);
        ASSERT_TRUE(drive([&] { return !manifestOf(folder)->processing->error; }));
        EXPECT_EQ(phaseOf(folder), c.written);
        ASSERT_TRUE(driveUntilIdle());
        if (c.signedIn) {
            // The held run ends with the gateway's 404, the last write.
            EXPECT_EQ(requests("GET", "/v1/meeting-jobs/mj-unknown").size(), 1u);
            EXPECT_EQ(phaseOf(folder), Phase::failedRetryable);
            EXPECT_EQ(manifestOf(folder)->processing->error, "任务不存在");
        } else {
            EXPECT_EQ(phaseOf(folder), Phase::waitingForLogin);
            EXPECT_TRUE(gateway_.requests().empty());
        }
    }
}

TEST_F(QueueCommandTest, RetryStartsARunWhenNoneIsGoing) {
    signIn();
    MeetingFixture sample;
    sample.phase = Phase::failedTerminal;
    sample.error = "上一次的错误";
    const fs::path folder = makeMeeting(sample);
    queue().retry(folder);
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(phaseOf(folder), Phase::completed);
    EXPECT_EQ(requests("POST", "/v1/meeting-jobs").size(), 1u);
}

TEST_F(QueueCommandTest, ARetryOfAMeetingInProcessingStartsNoSecondRun) {
    // The menu offers a retry in every unfinished phase (a run may be stuck); while
    // the queue is processing the folder it must not make a second job or upload.
    signIn();
    MeetingFixture sample;
    sample.phase = Phase::creatingJob;
    const fs::path folder = makeMeeting(sample);
    gateway_.addFault({{"method", "POST"}, {"path", "/v1/meeting-jobs"}, {"action", "delay"}, {"delay_ms", 400}});
    queue().enqueue(folder);
    ASSERT_TRUE(drive([&] { return requested("POST", "/v1/meeting-jobs"); }));
    queue().retry(folder);
    queue().retry(folder);
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(phaseOf(folder), Phase::completed);
    EXPECT_EQ(requests("POST", "/v1/meeting-jobs").size(), 1u);
    std::size_t uploads = 0;
    for (const auto& request : gateway_.requests())
        if (request["method"] == "PUT") ++uploads;
    EXPECT_EQ(uploads, manifestOf(folder)->stems.size());
}

TEST_F(QueueCommandTest, RegenerateWritesNewMinutesAsANewGeneration) {
    const fs::path folder = publishedMeeting(3);
    const auto before = *manifestOf(folder);

    // Signed out: the meeting waits for a sign-in and nothing else changes.
    queue().regenerate(folder);
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(phaseOf(folder), Phase::waitingForLogin);
    EXPECT_EQ(manifestOf(folder)->activeGeneration, 3);

    signIn();
    gateway_.queueChatReplies({"# 新纪要"});
    queue().regenerate(folder);
    ASSERT_TRUE(driveUntilIdle());
    const auto after = *manifestOf(folder);
    EXPECT_EQ(after.activeGeneration, 4);
    EXPECT_EQ(after.processing->publishedGeneration, 4);
    EXPECT_EQ(after.processing->phase, Phase::completed);
    EXPECT_EQ(after.processing->cloudJobID, "mj-old");
    EXPECT_EQ(after.processing->resultHash, "old-hash");
    EXPECT_EQ(after.processing->id, before.processing->id);
    EXPECT_TRUE(fs::exists(workFolder(folder)));
    EXPECT_FALSE(fs::exists(folder / "generations" / "000003"));
    EXPECT_EQ(testing::readFile(folder / "generations" / "000004" / "逐字稿.md"),
              "# 会议逐字稿\n\n[00:00:01]【发言人 1】旧的逐字稿\n");
    EXPECT_EQ(testing::readFile(folder / "generations" / "000004" / "纪要.md"), "# 新纪要");
    // The old transcript went to the language model as it was.
    const auto chat = requests("POST", "/v1/chat/completions");
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_NE(chat[0]["body"].get<std::string>().find("旧的逐字稿"), std::string::npos);
    EXPECT_EQ(workspace_->opened, std::vector<fs::path>{folder / "generations" / "000004" / "纪要.md"});
    EXPECT_TRUE(chip_->flashes.empty());
    EXPECT_EQ(requests("POST", "/v1/meeting-jobs/mj-old/ack").size(), 0u);
}

TEST_F(QueueCommandTest, RegenerateWithoutAGenerationOrTranscript) {
    signIn();
    MeetingFixture sample;
    sample.name = "nothing-published";
    sample.phase = Phase::failedTerminal;
    const fs::path none = makeMeeting(sample);
    const std::string before = testing::readFile(none / "meeting.json");
    queue().regenerate(none);
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(testing::readFile(none / "meeting.json"), before);

    // The generation's transcript is gone: a failure on the meeting.
    const fs::path missing = publishedMeeting(2, "transcript-missing");
    fs::remove(missing / "generations" / "000002" / "逐字稿.md");
    queue().regenerate(missing);
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(phaseOf(missing), Phase::failedTerminal);
    EXPECT_EQ(chip_->flashes, std::vector<std::string>{"⚠ 处理失败，录音已保存|6000"});
    EXPECT_TRUE(gateway_.requests().empty());
}

TEST_F(QueueCommandTest, RetranscribeStartsANewAttemptFromTheStems) {
    signIn();
    MeetingFixture without;
    without.name = "no-stems";
    without.captureFilesOnly = true;
    without.phase = Phase::completed;
    const fs::path bare = makeMeeting(without);
    const std::string before = testing::readFile(bare / "meeting.json");
    queue().retranscribe(bare);
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(testing::readFile(bare / "meeting.json"), before);

    MeetingFixture sample;
    sample.selection = MeetingCaptureSelection::microphoneAndSystemAudio;
    sample.realAudio = true;
    sample.phase = Phase::completed;
    sample.activeGeneration = 1;
    const fs::path folder = makeMeeting(sample);
    testing::writeFile(folder / "generations" / "000001" / "纪要.md", "# 旧纪要");
    const auto old = *manifestOf(folder);
    const fs::path oldWork = workFolder(folder);
    // The run stops at the commit, so that its work folder can be looked at.
    gateway_.addFault({{"method", "POST"},
                       {"path", "/v1/meeting-jobs/mj-000001/commit"},
                       {"status", 422},
                       {"body", R"({"error":"停在提交"})"}});
    queue().retranscribe(folder);
    ASSERT_TRUE(driveUntilIdle(60));

    const auto manifest = *manifestOf(folder);
    EXPECT_NE(manifest.processing->id, old.processing->id);
    EXPECT_EQ(manifest.processing->cloudJobID, "mj-000001");
    EXPECT_EQ(manifest.processing->error, "停在提交");
    EXPECT_EQ(manifest.activeGeneration, 1);
    EXPECT_EQ(manifest.stems, old.stems);
    EXPECT_TRUE(fs::exists(oldWork));
    // The new attempt echo-cancelled the stems again, and uploaded that file.
    const fs::path work = workFolder(folder);
    const fs::path clean = work / "microphone-aec.m4a";
    ASSERT_TRUE(fs::exists(clean));
    for (const char* leftover : {"microphone-retry.caf", "system-audio-retry.caf", "microphone-aec.caf"})
        EXPECT_FALSE(fs::exists(work / leftover)) << leftover;
    const json job = gateway_.get("/test/meeting-jobs/mj-000001");
    EXPECT_EQ(job["attempt_id"], manifest.processing->id.upper());
    EXPECT_EQ(job["tracks"][0]["sha256"], *MeetingAudioFiles::sha256(clean));
    EXPECT_EQ(job["tracks"][0]["uploaded"], true);

    // Signed out, the new attempt waits for a sign-in.
    ASSERT_TRUE(AccountTokenStore::write(std::nullopt));
    queue().retranscribe(folder);
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(phaseOf(folder), Phase::waitingForLogin);
    EXPECT_TRUE(fs::is_empty(workFolder(folder)));
}

TEST_F(QueueCommandTest, CommandsWaitForARegisteredRun) {
    signIn();
    const fs::path folder = makeMeeting({});
    gateway_.addFault({{"method", "POST"}, {"path", "/v1/meeting-jobs"}, {"action", "delay"}, {"delay_ms", 300}});
    queue().enqueue(folder);
    const Uuid attempt = manifestOf(folder)->processing->id;
    queue().retranscribe(folder);
    queue().regenerate(folder);
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(manifestOf(folder)->processing->id, attempt);
    EXPECT_EQ(phaseOf(folder), Phase::completed);
    EXPECT_EQ(requests("POST", "/v1/chat/completions").size(), 1u);
}

TEST_F(QueueCommandTest, DeleteStopsTheRunAndRemovesTheFolder) {
    signIn();
    gateway_.post("/test/meeting/config", {{"polls_to_ready", 5}});
    const fs::path folder = makeMeeting({});
    queue().enqueue(folder);
    // Polling: the run sleeps between status calls.
    ASSERT_TRUE(drive([&] { return requested("GET", "/v1/meeting-jobs/mj-000001"); }));
    ASSERT_TRUE(remove(folder).ok());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(queue().isProcessing(folder));
    const auto polls = requests("GET", "/v1/meeting-jobs/mj-000001").size();
    // Whatever the run was waiting on ends; it asks for nothing more.
    drive([] { return false; }, 0.5);
    EXPECT_EQ(requests("GET", "/v1/meeting-jobs/mj-000001").size(), polls);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(chip_->flashes.empty());
}

TEST_F(QueueCommandTest, DeleteTouchesOnlyADirectChildOfTheRoot) {
    testing::TempFolder outside;
    testing::writeFile(outside.path() / "keep" / "meeting.json", "{}");

    // A link in the root is removed itself; what it points to stays.
    fs::create_directory_symlink(outside.path() / "keep", root() / "linked");
    EXPECT_TRUE(remove(root() / "linked").ok());
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "linked")));
    EXPECT_TRUE(fs::exists(outside.path() / "keep" / "meeting.json"));

    for (const fs::path& refused :
         std::vector<fs::path>{outside.path() / "keep", root(), root() / "a" / "b", root() / "a" / "..", root() / "..",
                               root() / "x" / ".." / ".." / "Meetings"}) {
        SCOPED_TRACE(refused.string());
        EXPECT_FALSE(remove(refused).ok());
    }
    EXPECT_TRUE(fs::exists(outside.path() / "keep" / "meeting.json"));
    EXPECT_TRUE(fs::exists(root()));

    auto missing = remove(root() / "never-there");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);

    const fs::path folder = makeMeeting({});
    EXPECT_TRUE(remove(folder / "").ok());
    EXPECT_FALSE(fs::exists(folder));
}

// The work folder is made below an existing meeting folder only: one that the
// other program has just deleted is not brought back.
TEST(MeetingWorkFolder, NeverRecreatesTheMeetingFolder) {
    testing::TempFolder temp;
    const Uuid attempt = Uuid::random();
    EXPECT_FALSE(MeetingProcessingRun::makeWorkFolder(temp.path() / "gone", attempt).ok());
    EXPECT_FALSE(fs::exists(temp.path() / "gone"));
    auto made = MeetingProcessingRun::makeWorkFolder(temp.path(), attempt);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(*made, temp.path() / ".work" / attempt.lower());
    EXPECT_TRUE(fs::is_directory(*made));
    EXPECT_EQ(fs::status(*made).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(MeetingProcessingRun::makeWorkFolder(temp.path(), attempt).ok());
}

}  // namespace
}  // namespace sivo
