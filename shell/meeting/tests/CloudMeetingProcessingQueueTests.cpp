// The processing run on the test gateway: the phases it saves, the job calls it
// makes and repeats, the states of the job, the tracks it declares, the failure
// mapping and the acknowledge-only path.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "cloud/MeetingJobClient.h"
#include "platform/base/AtomicFile.h"
#include "support/MeetingQueueTestKit.h"

namespace sivo {
namespace {

using namespace meetingtest;

constexpr const char* kMinutes = "# 发布计划\n\n## 结论与决定\n- 下周发布\n\n## 讨论要点\n- 节奏\n\n## 待办\n- 无";

class QueueRunTest : public QueueTestBase {
protected:
    // Creates the meeting's job on the gateway as a run would, uploads its stem
    // and, when asked, commits it. Returns the job.
    MeetingJobClient::Job prepareJob(const fs::path& folder, bool commit) {
        auto manifest = *manifestOf(folder);
        const fs::path stem = folder / "麦克风.m4a";
        MeetingJobClient::TrackDeclaration track{MeetingAudioSource::microphone,
                                                 "audio/mp4",
                                                 static_cast<std::int64_t>(fs::file_size(stem)),
                                                 *MeetingAudioFiles::sha256(stem),
                                                 double(*manifest.durationMilliseconds) / 1000,
                                                 true};
        auto job =
            MeetingJobClient::createBlocking(manifest.id(), manifest.processing->id, MeetingMode::onsite, {track});
        EXPECT_TRUE(job.ok()) << job.error().message;
        auto grant = MeetingJobClient::uploadAuthorizationBlocking(job->id, MeetingAudioSource::microphone);
        EXPECT_TRUE(grant.ok());
        EXPECT_TRUE(MeetingJobClient::uploadBlocking(stem, *grant).ok());
        if (!commit) return *job;
        auto committed = MeetingJobClient::commitBlocking(job->id);
        EXPECT_TRUE(committed.ok());
        return *committed;
    }

    void forceJob(const std::string& id, const json& state) {
        gateway_.post("/test/meeting-jobs/" + id + "/state", state);
    }
};

TEST_F(QueueRunTest, EachCallFindsItsPhaseSavedAndTheRunPublishes) {
    signIn();
    const fs::path folder = makeMeeting({});
    gateway_.queueChatReplies({kMinutes});
    const std::vector<std::tuple<std::string, std::string, Phase>> calls{
        {"POST", "/v1/meeting-jobs", Phase::creatingJob},
        {"POST", "/v1/meeting-jobs/mj-000001/tracks/microphone/upload-url", Phase::uploading},
        {"PUT", "/oss/mj-000001/microphone", Phase::uploading},
        {"GET", "/v1/meeting-jobs/mj-000001", Phase::transcribing},
        {"POST", "/v1/chat/completions", Phase::summarizing},
        {"POST", "/v1/meeting-jobs/mj-000001/ack", Phase::publishing},
    };
    // The gateway holds each call a moment, long enough to read meeting.json.
    for (const auto& [method, path, phase] : calls)
        gateway_.addFault({{"method", method}, {"path", path}, {"action", "delay"}, {"delay_ms", 400}});

    queue().enqueue(folder);
    for (const auto& [method, path, phase] : calls) {
        // Copies: clang 14 cannot capture structured bindings in a lambda.
        const std::string m = method, p = path;
        ASSERT_TRUE(drive([&] { return requested(m, p); })) << path;
        EXPECT_EQ(phaseOf(folder), phase) << method << " " << path;
    }
    ASSERT_TRUE(driveUntilIdle());

    const auto manifest = *manifestOf(folder);
    EXPECT_EQ(manifest.processing->phase, Phase::completed);
    EXPECT_EQ(manifest.processing->cloudJobID, "mj-000001");
    EXPECT_EQ(manifest.processing->publishedGeneration, 1);
    EXPECT_EQ(manifest.activeGeneration, 1);
    EXPECT_FALSE(manifest.processing->error);
    EXPECT_FALSE(fs::exists(MeetingFolderLayout::workFolder(folder, manifest.processing->id)));
    EXPECT_EQ(testing::readFile(folder / "generations" / "000001" / "纪要.md"), kMinutes);
    EXPECT_EQ(chip_->flashes, std::vector<std::string>{"纪要已生成|4000"});
    EXPECT_EQ(workspace_->opened, std::vector<fs::path>{folder / "generations" / "000001" / "纪要.md"});
    // The minutes were asked for with the transcript's Markdown.
    const auto chat = requests("POST", "/v1/chat/completions");
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_NE(chat[0]["body"].get<std::string>().find("大家好，今天讨论发布计划。"), std::string::npos);
    EXPECT_EQ(gateway_.get("/test/meeting-jobs/mj-000001")["state"], "cleaned");
}

TEST_F(QueueRunTest, FailuresAndTheirPhases) {
    struct Case {
        const char* name;
        std::optional<json> fault;
        std::optional<std::int64_t> balance;
        std::optional<json> result;  // the gateway's transcription
        std::optional<std::int64_t> duration = 90000;
        std::size_t createCalls;
        std::vector<double> sleeps;
        Phase phase;
        std::string error;
    };
    const json always503 = {{"method", "POST"}, {"path", "/v1/meeting-jobs"}, {"times", 4}, {"status", 503}};
    const json always429 = {{"method", "POST"},
                            {"path", "/v1/meeting-jobs"},
                            {"times", 0},
                            {"status", 429},
                            {"body", R"({"error":"请求过于频繁"})"}};
    const std::vector<Case> cases{
        {"503 is a passing failure: four calls",
         always503,
         {},
         {},
         90000,
         4,
         {1, 2, 4},
         Phase::failedRetryable,
         "会议接口失败（HTTP 503）"},
        {"429 is final at once", always429, {}, {}, 90000, 1, {}, Phase::failedRetryable, "请求过于频繁"},
        {"402 waits for credit", {}, 0, {}, 90000, 1, {}, Phase::waitingForCredit, "额度不足，请在设置台充值"},
        {"no usable speech",
         {},
         {},
         json{{"microphone", {{"transcripts", json::array()}}}},
         90000,
         1,
         {2, 2.7},
         Phase::failedTerminal,
         "录音中没有识别到可用语音"},
        {"no duration", {}, {}, {}, std::nullopt, 0, {}, Phase::failedRetryable, "会议录音元数据不完整"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.remove("/test/faults");
        gateway_.clearRequests();
        gateway_.post("/test/meeting/config", {{"result", c.result ? *c.result : json(nullptr)}});
        if (c.fault) gateway_.addFault(*c.fault);
        signIn(c.balance.value_or(1'000'000));
        chip_->flashes.clear();
        clearSleeps();
        MeetingFixture sample;
        sample.name = "meeting-" + std::to_string(++index);
        sample.duration = c.duration;
        sample.error = "上一次的错误";
        const fs::path folder = makeMeeting(sample);

        queue().enqueue(folder);
        ASSERT_TRUE(driveUntilIdle());
        EXPECT_EQ(requests("POST", "/v1/meeting-jobs").size(), c.createCalls);
        const auto waits = sleeps();
        ASSERT_EQ(waits.size(), c.sleeps.size());
        for (std::size_t i = 0; i < waits.size(); ++i) EXPECT_NEAR(waits[i], c.sleeps[i], 1e-9);
        const auto manifest = *manifestOf(folder);
        EXPECT_EQ(manifest.processing->phase, c.phase);
        EXPECT_EQ(manifest.processing->error, c.error);
        EXPECT_EQ(chip_->flashes, std::vector<std::string>{"⚠ 处理失败，录音已保存|6000"});
        EXPECT_TRUE(workspace_->opened.empty());
    }
}

TEST_F(QueueRunTest, PollingWaitsGrowToTenSeconds) {
    signIn();
    gateway_.post("/test/meeting/config", {{"polls_to_ready", 9}});
    const fs::path folder = makeMeeting({});
    queue().enqueue(folder);
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(phaseOf(folder), Phase::completed);
    const std::vector<double> expected{2, 2.7, 3.645, 4.92075, 6.6430125, 8.968066875, 10, 10, 10};
    const auto waits = sleeps();
    ASSERT_EQ(waits.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(waits[i], expected[i], 1e-9) << i;
    EXPECT_EQ(requests("GET", "/v1/meeting-jobs/mj-000001").size(), 9u);
}

TEST_F(QueueRunTest, TracksDeclaredForTheJob) {
    struct Case {
        const char* name;
        MeetingCaptureSelection selection;
        std::int64_t duration;
        double declared;
        std::string mode;
        std::vector<std::pair<std::string, std::string>> tracks;  // source, file of the meeting folder
    };
    const std::vector<Case> cases{
        {"microphone alone", MeetingCaptureSelection::microphone, 1, 0.001, "onsite", {{"microphone", "麦克风.m4a"}}},
        {"with the computer's audio",
         MeetingCaptureSelection::microphoneAndSystemAudio,
         90000,
         90.0,
         "online",
         {{"microphone", "work:microphone-aec.m4a"}, {"systemAudio", "电脑声音.m4a"}}},
    };
    signIn();
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.clearRequests();
        MeetingFixture sample;
        sample.name = "meeting-" + std::to_string(++index);
        sample.selection = c.selection;
        sample.duration = c.duration;
        const fs::path folder = makeMeeting(sample);
        const fs::path work = workFolder(folder);
        // The work folder goes with completion: measure the files first.
        std::vector<std::pair<std::uintmax_t, std::string>> files;
        for (const auto& [source, name] : c.tracks) {
            const fs::path file = name.starts_with("work:") ? work / name.substr(5) : folder / name;
            files.emplace_back(fs::file_size(file), *MeetingAudioFiles::sha256(file));
        }
        queue().enqueue(folder);
        ASSERT_TRUE(driveUntilIdle());
        ASSERT_EQ(phaseOf(folder), Phase::completed);

        const auto create = requests("POST", "/v1/meeting-jobs");
        ASSERT_EQ(create.size(), 1u);
        const json body = json::parse(create[0]["body"].get<std::string>());
        EXPECT_EQ(body["mode"], c.mode);
        EXPECT_EQ(body["client_meeting_id"], manifestOf(folder)->id().upper());
        ASSERT_EQ(body["tracks"].size(), c.tracks.size());
        std::vector<std::string> grants;
        for (const auto& request : gateway_.requests()) {
            const std::string path = request["path"];
            if (path.ends_with("/upload-url")) grants.push_back(path);
        }
        ASSERT_EQ(grants.size(), c.tracks.size());
        for (std::size_t i = 0; i < c.tracks.size(); ++i) {
            const std::string& source = c.tracks[i].first;
            const json& track = body["tracks"][i];
            EXPECT_EQ(track["source"], source);
            EXPECT_EQ(track["content_type"], "audio/mp4");
            EXPECT_EQ(track["content_length"], files[i].first);
            EXPECT_EQ(track["sha256"], files[i].second);
            EXPECT_EQ(track["declared_duration_seconds"].get<double>(), c.declared);
            EXPECT_EQ(track["transcribe"], true);
            EXPECT_TRUE(grants[i].ends_with("/tracks/" + source + "/upload-url"));
        }
    }
}

TEST_F(QueueRunTest, AnEmptyStemEndsTheRunBeforeAnyCall) {
    signIn();
    MeetingFixture sample;
    sample.selection = MeetingCaptureSelection::microphoneAndSystemAudio;
    sample.systemStem = "";
    const fs::path folder = makeMeeting(sample);
    queue().enqueue(folder);
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(phaseOf(folder), Phase::failedRetryable);
    EXPECT_EQ(manifestOf(folder)->processing->error, "电脑声音.m4a 为空");
    EXPECT_TRUE(gateway_.requests().empty());
}

// A stem is uploaded only as a regular file of its own folder: a link (even one
// to the user's own token) or a FIFO in its place is an empty stem, ends the run
// before any call and never holds the queue.
TEST_F(QueueRunTest, AStemThatIsNoRegularFileIsEmptyAndNeverRead) {
    struct Case {
        const char* name;
        MeetingCaptureSelection selection;
        const char* stem;
        bool fifo;
    };
    const Case cases[] = {
        {"link to the token", MeetingCaptureSelection::microphone, "麦克风.m4a", false},
        {"FIFO to cancel echo against", MeetingCaptureSelection::microphoneAndSystemAudio, "电脑声音.m4a", true},
        {"FIFO microphone", MeetingCaptureSelection::microphoneAndSystemAudio, "麦克风.m4a", true},
    };
    signIn();
    const fs::path token = home_.path() / "Library" / "Sivo" / "credentials" / "sivo-account-token";
    ASSERT_TRUE(fs::exists(token));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingFixture sample;
        sample.name = "2026-03-01 09300" + std::to_string(n++) + "-0b5e2f0a";
        sample.selection = c.selection;
        sample.cleanMicrophone.reset();  // the echo is cancelled from the stems
        const fs::path folder = makeMeeting(sample);
        const fs::path stem = folder / c.stem;
        fs::remove(stem);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(stem.c_str(), 0600), 0);
        } else {
            fs::create_symlink(token, stem);
        }
        queue().enqueue(folder);
        ASSERT_TRUE(driveUntilIdle());
        EXPECT_EQ(phaseOf(folder), Phase::failedRetryable);
        EXPECT_EQ(manifestOf(folder)->processing->error, std::string(c.stem) + " 为空");
        EXPECT_TRUE(requests("POST", "/v1/meeting-jobs").empty());
    }
}

// Only the user's own meetings are processed: a meeting folder, or a meetings
// root, that another user owns is skipped whatever its manifest says (its stems
// would be uploaded on this user's account); the user's own folder open to
// others is closed to 0700 and processed.
TEST_F(QueueRunTest, AnotherUsersMeetingIsNeverProcessed) {
    constexpr uid_t kOther = 54321;
    struct Case {
        const char* name;
        bool otherOwnsFolder;
        bool otherOwnsRoot;
        bool processed;
    };
    const Case cases[] = {
        {"folder of another user", true, false, false},
        {"root of another user", false, true, false},
        {"own folder open to all", false, false, true},
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.clearRequests();
        MeetingFixture sample;
        sample.phase = Phase::creatingJob;
        const fs::path folder = makeMeeting(sample);
        ::chmod(folder.c_str(), 0777);
        ::chmod(root().c_str(), 0777);
        if (c.otherOwnsFolder && ::chown(folder.c_str(), kOther, kOther) != 0) GTEST_SKIP() << "needs root to chown";
        if (c.otherOwnsRoot && ::chown(root().c_str(), kOther, kOther) != 0) GTEST_SKIP() << "needs root to chown";
        queue().resumePending();
        queue().enqueue(folder);
        if (c.processed) {
            ASSERT_TRUE(drive([&] { return requested("POST", "/v1/meeting-jobs"); }));
            EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms(0700));
            EXPECT_EQ(fs::status(root()).permissions() & fs::perms::all, fs::perms(0700));
        } else {
            ASSERT_TRUE(driveUntilIdle());
            EXPECT_TRUE(gateway_.requests().empty()) << gateway_.requests().dump();
            EXPECT_EQ(phaseOf(folder), Phase::creatingJob);
        }
        queue_.reset();
        ASSERT_EQ(::chown(root().c_str(), ::geteuid(), ::getegid()), 0);
        fs::remove_all(folder);
    }
}

TEST_F(QueueRunTest, WhatTheJobsStateLeadsTo) {
    signIn();
    struct Case {
        const char* name;
        bool existing;               // the attempt names a job already
        bool commit;                 // ... that was committed
        std::optional<json> forced;  // ... and then put into this state
        std::optional<json> fault;
        Phase phase;
        std::optional<std::string> error;
        std::size_t grants, retries;
    };
    const std::vector<Case> cases{
        {"a job created queued skips the upload", false, true, {}, {}, Phase::completed, {}, 0, 0},
        {"a failed job that may be retried is retried once",
         true,
         true,
         json{{"state", "failed"}, {"retryable", true}, {"error_code", "ASR_BUSY"}},
         {},
         Phase::completed,
         {},
         0,
         1},
        {"a failed job that may not be retried",
         true,
         true,
         json{{"state", "failed"}, {"retryable", false}, {"error_code", "AUDIO_TOO_SHORT"}},
         {},
         Phase::failedTerminal,
         "AUDIO_TOO_SHORT",
         0,
         0},
        {"a failed job without a code",
         true,
         true,
         json{{"state", "failed"}, {"retryable", false}, {"error_code", nullptr}},
         {},
         Phase::failedTerminal,
         "会议转写失败",
         0,
         0},
        {"a cleaned-up result",
         true,
         true,
         json{{"state", "cleaning"}},
         {},
         Phase::failedRetryable,
         "云端结果已过期，请重新转写录音",
         0,
         0},
        {"an existing job awaiting its upload", true, false, {}, {}, Phase::completed, {}, 1, 0},
        {"still awaiting the upload after the commit",
         false,
         false,
         {},
         json{{"method", "POST"},
              {"path", "*"},
              {"times", 1},
              {"status", 200},
              {"body",
               R"({"id":"X","mode":"onsite","state":"awaitingUpload","retryable":false,"expires_at":0,"tracks":[]})"}},
         Phase::failedRetryable,
         "会议任务未到终态",
         1,
         0},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingFixture sample;
        sample.name = "meeting-" + std::to_string(++index);
        const fs::path folder = makeMeeting(sample);
        std::string id;
        if (c.existing || c.commit) {
            id = prepareJob(folder, c.commit).id;
            if (c.forced) forceJob(id, *c.forced);
            if (c.existing) {
                auto manifest = *manifestOf(folder);
                manifest.processing->cloudJobID = id;
                ASSERT_TRUE(MeetingManifestStore::save(manifest, folder).ok());
            }
        }
        gateway_.clearRequests();
        if (c.fault) {
            // Every case makes one job, numbered in order.
            char path[64];
            std::snprintf(path, sizeof path, "/v1/meeting-jobs/mj-%06d/commit", index);
            json fault = *c.fault;
            fault["path"] = path;
            gateway_.addFault(fault);
        }
        queue().enqueue(folder);
        ASSERT_TRUE(driveUntilIdle());
        const auto manifest = *manifestOf(folder);
        EXPECT_EQ(manifest.processing->phase, c.phase);
        EXPECT_EQ(manifest.processing->error, c.error);
        std::size_t grants = 0, retries = 0;
        for (const auto& request : gateway_.requests()) {
            const std::string path = request["path"];
            grants += path.ends_with("/upload-url");
            retries += path.ends_with("/retry");
        }
        EXPECT_EQ(grants, c.grants);
        EXPECT_EQ(retries, c.retries);
        gateway_.remove("/test/faults");
    }
}

// A published result whose acknowledgement failed is only acknowledged by the
// next run, before the sign-in is looked at.
TEST_F(QueueRunTest, TheAcknowledgeOnlyPath) {
    signIn();
    const fs::path folder = makeMeeting({});
    const json ack503 = {{"method", "POST"}, {"path", "/v1/meeting-jobs/mj-000001/ack"}, {"times", 4}, {"status", 503}};
    gateway_.addFault(ack503);
    queue().enqueue(folder);
    ASSERT_TRUE(driveUntilIdle());
    auto manifest = *manifestOf(folder);
    EXPECT_EQ(manifest.processing->phase, Phase::failedRetryable);
    EXPECT_EQ(manifest.activeGeneration, 1);
    EXPECT_EQ(manifest.processing->publishedGeneration, 1);
    ASSERT_TRUE(manifest.processing->resultHash);
    EXPECT_TRUE(fs::exists(folder / "generations" / "000001" / "纪要.md"));
    EXPECT_TRUE(workspace_->opened.empty());

    // The same failure on the acknowledge-only path keeps the result as published.
    gateway_.addFault(ack503);
    gateway_.clearRequests();
    queue().enqueue(folder);
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(phaseOf(folder), Phase::publishing);
    EXPECT_EQ(requests("POST", "/v1/meeting-jobs/mj-000001/ack").size(), 4u);
    EXPECT_EQ(gateway_.requests().size(), 4u);

    // Without a token the acknowledgement fails before anything is sent.
    ASSERT_TRUE(AccountTokenStore::write(std::nullopt));
    gateway_.clearRequests();
    queue().enqueue(folder);
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(phaseOf(folder), Phase::waitingForLogin);
    EXPECT_EQ(manifestOf(folder)->processing->error, "未登录 Sivo 账号");
    EXPECT_TRUE(gateway_.requests().empty());

    signIn();
    chip_->flashes.clear();
    queue().enqueue(folder);
    ASSERT_TRUE(driveUntilIdle());
    manifest = *manifestOf(folder);
    EXPECT_EQ(manifest.processing->phase, Phase::completed);
    EXPECT_FALSE(manifest.processing->error);
    EXPECT_EQ(requests("POST", "/v1/meeting-jobs/mj-000001/ack").size(), 1u);
    EXPECT_EQ(gateway_.requests().size(), 1u);
    EXPECT_TRUE(chip_->flashes.empty());
    EXPECT_TRUE(workspace_->opened.empty());
    EXPECT_FALSE(fs::exists(MeetingFolderLayout::workFolder(folder, manifest.processing->id)));
}

TEST_F(QueueRunTest, WithoutASignInTheMeetingWaitsQuietly) {
    MeetingFixture sample;
    sample.phase = Phase::failedRetryable;
    sample.error = "上一次的错误";
    const fs::path folder = makeMeeting(sample);
    queue().enqueue(folder);
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(phaseOf(folder), Phase::waitingForLogin);
    EXPECT_FALSE(manifestOf(folder)->processing->error);
    EXPECT_TRUE(chip_->flashes.empty());
    EXPECT_TRUE(gateway_.requests().empty());
}

TEST_F(QueueRunTest, TwoEnqueuesMakeOneRun) {
    signIn();
    const fs::path folder = makeMeeting({});
    gateway_.addFault({{"method", "POST"}, {"path", "/v1/meeting-jobs"}, {"action", "delay"}, {"delay_ms", 300}});
    queue().enqueue(folder);
    queue().enqueue(folder / "");
    EXPECT_TRUE(queue().isProcessing(folder));
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_FALSE(queue().isProcessing(folder));
    EXPECT_EQ(phaseOf(folder), Phase::completed);
    EXPECT_EQ(requests("POST", "/v1/meeting-jobs").size(), 1u);
}

// Header times are local: pin the zone for the transcript file.
TEST_F(QueueRunTest, TheTranscriptFileOfATwoTrackMeeting) {
    const char* savedTZ = std::getenv("TZ");
    const std::optional<std::string> previous = savedTZ ? std::optional<std::string>(savedTZ) : std::nullopt;
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    signIn();
    gateway_.post("/test/meeting/config", {{"result", json::parse(R"({
        "microphone": {"transcripts": [{"sentences": [
            {"text": "我先说一下进度。", "begin_time": 1200, "end_time": 4000, "speaker_id": 0},
            {"text": "好的，就这样。", "begin_time": 65000, "end_time": 67000, "speaker_id": 1}]}]},
        "systemAudio": {"transcripts": [{"sentences": [
            {"text": "远端这边没有问题。", "begin_time": 5000, "end_time": 7000, "speaker_id": 0},
            {"text": "下周再对一次。", "begin_time": 70500, "end_time": 72000, "speaker_id": 0}]}]}})")}});
    MeetingFixture sample;
    sample.selection = MeetingCaptureSelection::microphoneAndSystemAudio;
    sample.duration = 75000;
    const fs::path folder = makeMeeting(sample);
    queue().enqueue(folder);
    ASSERT_TRUE(driveUntilIdle());
    EXPECT_EQ(testing::readFile(folder / "generations" / "000001" / "逐字稿.md"),
              "# 会议逐字稿\n"
              "\n"
              "- 录入声道：麦克风 + 电脑声音\n"
              "- 开始：2026-03-01 09:30:05\n"
              "- 结束：2026-03-01 09:31:20\n"
              "- 时长：0:01:15\n"
              "\n"
              "[00:00:01]【本地 1】我先说一下进度。\n"
              "[00:00:05]【远端 1】远端这边没有问题。\n"
              "[00:01:05]【本地 2】好的，就这样。\n"
              "[00:01:10]【远端 1】下周再对一次。\n");
    if (previous) {
        setenv("TZ", previous->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// A recording whose preparation failed left its capture files and no stems: the
// next run prepares them first instead of failing for ever on a missing stem.
TEST_F(QueueRunTest, CaptureFilesOfAFailedPreparationArePreparedAgain) {
    signIn();
    MeetingFixture sample;
    sample.selection = MeetingCaptureSelection::microphoneAndSystemAudio;
    sample.captureFilesOnly = true;
    sample.phase = Phase::failedRetryable;
    sample.error = "回声消除失败";
    const fs::path folder = makeMeeting(sample);
    const fs::path work = workFolder(folder);
    queue().resumePending();
    ASSERT_TRUE(driveUntilIdle(60));
    const auto manifest = *manifestOf(folder);
    EXPECT_EQ(manifest.processing->phase, Phase::completed) << manifest.processing->error.value_or("");
    ASSERT_EQ(manifest.stems.size(), 2u);
    EXPECT_EQ(manifest.stems[0].fileName, "麦克风.m4a");
    EXPECT_EQ(manifest.stems[1].fileName, "电脑声音.m4a");
    EXPECT_EQ(manifest.stems[1].sha256, *MeetingAudioFiles::sha256(folder / "电脑声音.m4a"));
    EXPECT_FALSE(fs::exists(work));
    const json job = gateway_.get("/test/meeting-jobs/mj-000001");
    EXPECT_EQ(job["tracks"][0]["uploaded"], true);
    EXPECT_EQ(job["tracks"][1]["uploaded"], true);
}

}  // namespace
}  // namespace sivo
