// The meeting recorder: the picker, the permission, the meeting folder and its
// tracks, the chip, stopping and the preparation of a stopped meeting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioSourceSpec.h"
#include "platform/audio/HostTime.h"
#include "platform/audio/PulseAudioHardware.h"
#include "platform/base/MainLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/ui/WindowServer.h"
#include "shell/meeting/MeetingAEC.h"
#include "shell/meeting/MeetingAudioFiles.h"
#include "shell/meeting/MeetingCapturePickerPanel.h"
#include "shell/meeting/MeetingChipPanel.h"
#include "shell/meeting/MeetingManifestStore.h"
#include "shell/meeting/MeetingProcessingQueue.h"
#include "shell/meeting/MeetingRecorder.h"
#include "testing/audio/FakeAudioHardware.h"
#include "testing/audio/PulseAudioTestDaemon.h"
#include "testing/audio/ScriptedMicrophoneAuthorization.h"
#include "testing/doubles/RecordingWorkspace.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using meeting::MeetingRecorder;
using Selection = MeetingCaptureSelection;
using Status = MicrophoneAuthorization::Status;

// What the recorder told the chip, one line per call: "show|text|dot", "flash|text|ms".
struct RecordingChip final : MeetingChipPanel {
    std::vector<std::string> calls;
    void show(const std::string& text, bool dot) override { calls.push_back("show|" + text + (dot ? "|dot" : "|")); }
    void flash(const std::string& text, std::chrono::milliseconds duration) override {
        calls.push_back("flash|" + text + "|" + std::to_string(duration.count()));
    }
    void hide() override { calls.push_back("hide"); }
    std::vector<std::string> flashes() const {
        std::vector<std::string> found;
        for (const auto& call : calls)
            if (call.starts_with("flash|")) found.push_back(call);
        return found;
    }
};

struct RecordingQueue final : MeetingProcessingQueue {
    std::vector<fs::path> enqueued;
    int resumes = 0;
    void enqueue(const fs::path& folder) override { enqueued.push_back(folder); }
    void resumePending() override { ++resumes; }
};

// Delegates to a scripted layer and, when the tap is asked for, lets the test act
// in the middle of a start (when the meeting folder exists already).
class InterruptingHardware final : public AudioHardware {
public:
    explicit InterruptingHardware(std::shared_ptr<testing::FakeAudioHardware> inner) : inner_(std::move(inner)) {}
    std::function<void()> onTap;
    OSStatus createProcessTap(const TapDescription& d, AudioObjectID* tap) override {
        if (onTap) onTap();
        return inner_->createProcessTap(d, tap);
    }
    OSStatus destroyProcessTap(AudioObjectID tap) override { return inner_->destroyProcessTap(tap); }
    OSStatus getPropertyDataSize(AudioObjectID o, const AudioObjectPropertyAddress& a, std::uint32_t* s) override {
        return inner_->getPropertyDataSize(o, a, s);
    }
    OSStatus getPropertyData(AudioObjectID o, const AudioObjectPropertyAddress& a, std::uint32_t* s, void* d) override {
        return inner_->getPropertyData(o, a, s, d);
    }
    OSStatus createAggregateDevice(const AggregateDeviceDescription& d, AudioObjectID* device) override {
        return inner_->createAggregateDevice(d, device);
    }
    OSStatus destroyAggregateDevice(AudioObjectID d) override { return inner_->destroyAggregateDevice(d); }
    OSStatus createIOProcIDWithBlock(AudioDeviceIOProcID* p, AudioObjectID d, SerialQueue& q,
                                     AudioDeviceIOBlock b) override {
        return inner_->createIOProcIDWithBlock(p, d, q, std::move(b));
    }
    OSStatus destroyIOProcID(AudioObjectID d, AudioDeviceIOProcID p) override { return inner_->destroyIOProcID(d, p); }
    OSStatus deviceStart(AudioObjectID d, AudioDeviceIOProcID p) override { return inner_->deviceStart(d, p); }
    OSStatus deviceStop(AudioObjectID d, AudioDeviceIOProcID p) override { return inner_->deviceStop(d, p); }

private:
    std::shared_ptr<testing::FakeAudioHardware> inner_;
};

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setCurrent(clock);
        MeetingChipPanel::setShared(chip);
        MeetingProcessingQueue::setShared(queue);
        SystemLog::setSink([this](const std::string& line) {
            std::lock_guard guard(logLock);
            log.push_back(line);
        });
    }
    void TearDown() override {
        recorder.reset();
        MeetingCapturePickerPanel::shared().hide();
        SystemLog::setSink(nullptr);
        MeetingProcessingQueue::setShared(nullptr);
        MeetingChipPanel::setShared(nullptr);
        Clock::setCurrent(nullptr);
        WindowServer::shared().reset();
    }

    // The recorder on a synthetic microphone and a scripted computer audio.
    void make() {
        MeetingRecorder::Parts parts;
        parts.makeMicrophone = [this] {
            return std::make_unique<AudioCapture>([this] {
                ++microphoneStarts;
                return AudioSourceSpec::make("synthetic:sine:freq=440:amp=0.3");
            });
        };
        parts.makeSystemAudio = [this] { return std::make_unique<SystemAudioCapture>(systemHardware); };
        parts.meetingsRoot = root;
        parts.background = [this](std::function<void()> work) { preparations.push_back(std::move(work)); };
        recorder = std::make_shared<MeetingRecorder>(std::move(parts));
    }

    // Opens the picker and clicks the row of `selection`.
    void choose(Selection selection) {
        recorder->toggle();
        auto& picker = MeetingCapturePickerPanel::shared();
        ASSERT_TRUE(picker.isShown());
        const Rect row = picker.panel().panel().tapFrames()[selection == Selection::microphone ? 0 : 1];
        WindowServer::shared().click({row.midX(), row.midY()});
        loop.runUntilIdle();
    }
    // Moves the wall clock and the loop together.
    void advance(double seconds) {
        clock->advance(std::chrono::milliseconds(std::llround(seconds * 1000)));
        loop.advance(seconds);
    }
    // Lets the captures run for a while in real time.
    void record(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
    std::vector<fs::path> meetings() const {
        std::vector<fs::path> found;
        std::error_code error;
        for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
            found.push_back(it->path());
        return found;
    }
    // Runs the preparations the recorder handed over, then what they posted back.
    void prepare() {
        auto work = std::move(preparations);
        preparations.clear();
        for (auto& w : work) w();
        loop.runUntilIdle();
    }
    std::vector<std::string> logged() {
        std::lock_guard guard(logLock);
        return log;
    }

    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    testing::TempFolder scratch;
    const fs::path root = scratch.path() / "Meetings";
    const SystemTime startedAt = dates::parseISO8601("2026-03-01T01:30:00Z").value();
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(startedAt);
    std::shared_ptr<testing::ScriptedMicrophoneAuthorization> authorization =
        std::make_shared<testing::ScriptedMicrophoneAuthorization>(Status::authorized);
    testing::ScopedMicrophoneAuthorization scopedAuthorization{authorization};
    std::shared_ptr<testing::FakeAudioHardware> fakeHardware = std::make_shared<testing::FakeAudioHardware>();
    std::shared_ptr<AudioHardware> systemHardware = fakeHardware;
    std::shared_ptr<RecordingChip> chip = std::make_shared<RecordingChip>();
    std::shared_ptr<RecordingQueue> queue = std::make_shared<RecordingQueue>();
    std::atomic<int> microphoneStarts{0};
    std::vector<std::function<void()>> preparations;
    std::mutex logLock;
    std::vector<std::string> log;
    std::shared_ptr<MeetingRecorder> recorder;
};

TEST(MeetingRecorderTitles, MenuAndChipTexts) {
    using P = MeetingRecorder::Phase;
    EXPECT_EQ(MeetingRecorder::titleFor(P::idle, std::nullopt, 0), "开始会议录音…");
    EXPECT_EQ(MeetingRecorder::titleFor(P::recording, Selection::microphone, 727'000),
              "结束会议录音 · 麦克风（0:12:07）");
    EXPECT_EQ(MeetingRecorder::titleFor(P::recording, Selection::microphoneAndSystemAudio, 3'723'999),
              "结束会议录音 · 麦克风 + 电脑声音（1:02:03）");
    EXPECT_EQ(MeetingRecorder::titleFor(P::recording, std::nullopt, 5000), "结束会议录音");

    const struct {
        std::int64_t seconds;
        const char* text;
    } chips[] = {
        {727, "麦克风 0:12:07"},
        {6599, "麦克风 1:49:59"},
        {6600, "麦克风 1:50:00　⚠ 接近两小时"},
        {7199, "麦克风 1:59:59　⚠ 接近两小时"},
        {7200, "麦克风 2:00:00　⚠ 已超两小时，角色区分可能下降"},
        {36000, "麦克风 10:00:00　⚠ 已超两小时，角色区分可能下降"},
    };
    for (const auto& c : chips) EXPECT_EQ(MeetingRecorder::chipText(Selection::microphone, c.seconds * 1000), c.text);
}

TEST_F(RecorderTest, AChoiceInThePickerStartsARecordingThatTheChipAndMenuFollow) {
    make();
    EXPECT_EQ(recorder->menuTitle(), "开始会议录音…");
    choose(Selection::microphone);
    ASSERT_EQ(recorder->phase(), MeetingRecorder::Phase::recording);
    EXPECT_FALSE(MeetingCapturePickerPanel::shared().isShown());

    // The folder: dated and named after the meeting's id, with the start manifest.
    const auto folders = meetings();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(recorder->recordingFolder(), folders[0]);
    auto manifest = MeetingManifestStore::load(folders[0]);
    ASSERT_TRUE(manifest) << manifest.error().message;
    EXPECT_EQ(folders[0].filename(), MeetingFolderLayout::folderName(startedAt, manifest->id()));
    EXPECT_EQ(manifest->version(), 2);
    EXPECT_EQ(manifest->captureSelection(), Selection::microphone);
    EXPECT_EQ(manifest->startedAt(), startedAt);
    EXPECT_FALSE(manifest->endedAt || manifest->durationMilliseconds || manifest->processing);
    EXPECT_TRUE(manifest->stems.empty() && manifest->captureDiscontinuities.empty());
    fs::path work;
    for (const auto& entry : fs::directory_iterator(folders[0] / ".work")) work = entry.path();
    EXPECT_TRUE(Uuid::parse(work.filename().string()));
    EXPECT_TRUE(fs::exists(work / "microphone.caf"));
    EXPECT_FALSE(fs::exists(work / "system-audio.caf"));
    EXPECT_EQ(fs::status(folders[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(microphoneStarts, 1);

    EXPECT_EQ(chip->calls, (std::vector<std::string>{"show|麦克风 0:00:00|dot"}));
    for (int second = 0; second < 727; ++second) advance(1);
    EXPECT_EQ(chip->calls.back(), "show|麦克风 0:12:07|dot");
    EXPECT_EQ(chip->calls.size(), 728u) << "one refresh a second";
    EXPECT_EQ(recorder->menuTitle(), "结束会议录音 · 麦克风（0:12:07）");

    advance(6599 - 727);
    EXPECT_EQ(chip->calls.back(), "show|麦克风 1:49:59|dot");
    advance(1);
    EXPECT_EQ(chip->calls.back(), "show|麦克风 1:50:00　⚠ 接近两小时|dot");
    advance(600);
    EXPECT_EQ(chip->calls.back(), "show|麦克风 2:00:00　⚠ 已超两小时，角色区分可能下降|dot");
    advance(3600);
    EXPECT_EQ(recorder->phase(), MeetingRecorder::Phase::recording) << "it never stops by itself";
}

TEST_F(RecorderTest, ToggleClosesAnOpenPickerAndAChoiceWhileRecordingIsIgnored) {
    make();
    recorder->toggle();
    EXPECT_TRUE(MeetingCapturePickerPanel::shared().isShown());
    recorder->toggle();
    EXPECT_FALSE(MeetingCapturePickerPanel::shared().isShown());
    EXPECT_FALSE(MeetingCapturePickerPanel::shared().panel().panel().isVisible());
    loop.runUntilIdle();
    EXPECT_EQ(recorder->phase(), MeetingRecorder::Phase::idle);
    EXPECT_TRUE(meetings().empty());

    choose(Selection::microphone);
    const auto folder = recorder->recordingFolder();
    recorder->start(Selection::microphoneAndSystemAudio);
    EXPECT_EQ(recorder->recordingFolder(), folder);
    EXPECT_EQ(meetings().size(), 1u);
    EXPECT_TRUE(fakeHardware->calls().empty()) << "the computer's audio was never started";
    EXPECT_EQ(recorder->menuTitle(), "结束会议录音 · 麦克风（0:00:00）");
}

TEST_F(RecorderTest, WithoutTheMicrophonePermissionNoFolderIsMade) {
    make();
    for (Status status : {Status::denied, Status::restricted}) {
        authorization->setStatus(status);
        choose(Selection::microphone);
        EXPECT_EQ(chip->flashes().back(), "flash|⚠ 麦克风权限被拒：系统设置 → 隐私与安全性 → 麦克风，勾选 Sivo|6000");
    }
    // Asked for the first time: a refusal says so; nothing was made meanwhile.
    authorization->setStatus(Status::notDetermined);
    choose(Selection::microphone);
    EXPECT_EQ(authorization->pendingPrompts(), 1u);
    ASSERT_TRUE(authorization->answer(false));
    loop.runUntilIdle();
    EXPECT_EQ(chip->flashes().back(), "flash|⚠ 麦克风权限被拒|6000");
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(microphoneStarts, 0);

    // A grant starts the recording that was asked for.
    authorization->setStatus(Status::notDetermined);
    choose(Selection::microphone);
    ASSERT_TRUE(authorization->answer(true));
    loop.runUntilIdle();
    EXPECT_EQ(recorder->phase(), MeetingRecorder::Phase::recording);
    EXPECT_EQ(meetings().size(), 1u);
}

TEST_F(RecorderTest, AFailingComputerAudioStartRemovesTheNewFolderAndRecordsNothing) {
    fakeHardware->script.aggregateStatus = -10851;
    make();
    choose(Selection::microphoneAndSystemAudio);
    EXPECT_EQ(recorder->phase(), MeetingRecorder::Phase::idle);
    EXPECT_TRUE(fs::exists(root));
    EXPECT_TRUE(meetings().empty());
    EXPECT_EQ(chip->flashes(), (std::vector<std::string>{"flash|⚠ 系统音频聚合设备创建失败（OSStatus -10851）|6000"}));
    EXPECT_EQ(microphoneStarts, 0) << "no fallback to the microphone alone";
    EXPECT_FALSE(fakeHardware->started());

    // The next start works.
    fakeHardware->script.aggregateStatus = 0;
    choose(Selection::microphoneAndSystemAudio);
    EXPECT_EQ(recorder->phase(), MeetingRecorder::Phase::recording);
    EXPECT_TRUE(fakeHardware->started());
}

TEST_F(RecorderTest, AFailedStartRemovesOnlyItsOwnFolderAndFollowsNoLink) {
    auto interrupting = std::make_shared<InterruptingHardware>(fakeHardware);
    systemHardware = interrupting;
    fakeHardware->script.tapStatus = -1;
    testing::TempFolder elsewhere;
    testing::writeFile(elsewhere.path() / "keep.txt", "not the recorder's");
    make();

    // A link inside the new folder: the removal takes the link, not what it points at.
    interrupting->onTap = [&] {
        ASSERT_EQ(meetings().size(), 1u);
        fs::create_directory_symlink(elsewhere.path(), meetings()[0] / "link");
    };
    choose(Selection::microphoneAndSystemAudio);
    EXPECT_TRUE(meetings().empty());
    EXPECT_TRUE(fs::exists(elsewhere.path() / "keep.txt"));

    // The new folder replaced by a link: nothing is removed through it.
    fs::path replaced;
    interrupting->onTap = [&] {
        replaced = meetings()[0];
        fs::remove_all(replaced);
        fs::create_directory_symlink(elsewhere.path(), replaced);
    };
    choose(Selection::microphoneAndSystemAudio);
    EXPECT_TRUE(fs::is_symlink(replaced));
    EXPECT_TRUE(fs::exists(elsewhere.path() / "keep.txt"));
    EXPECT_EQ(chip->flashes().back(), "flash|⚠ 系统音频 tap 创建失败（OSStatus -1）|6000");
}

TEST_F(RecorderTest, StoppingCompletesTheManifestAndPreparesTheMicrophoneStem) {
    make();
    choose(Selection::microphone);
    const fs::path folder = *recorder->recordingFolder();
    record(0.4);
    advance(90.5);
    recorder->toggle();
    EXPECT_EQ(recorder->phase(), MeetingRecorder::Phase::idle);
    EXPECT_EQ(recorder->menuTitle(), "开始会议录音…");
    EXPECT_EQ(chip->flashes(), (std::vector<std::string>{"flash|录音已保存，正在处理…|3000"}));

    // Saved before the preparation: the end, the wall-clock duration, the drops of
    // each recorded source and a new attempt named after the work folder.
    auto stopped = MeetingManifestStore::load(folder);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->endedAt, startedAt + 90s) << "meeting.json keeps whole seconds";
    EXPECT_EQ(stopped->durationMilliseconds, 90500);
    EXPECT_EQ(stopped->captureDiscontinuities,
              (std::map<MeetingAudioSource, std::int64_t>{{MeetingAudioSource::microphone, 0}}));
    ASSERT_TRUE(stopped->processing);
    EXPECT_EQ(stopped->processing->phase, MeetingProcessingPhase::preparingAudio);
    const fs::path work = MeetingFolderLayout::workFolder(folder, stopped->processing->id);
    ASSERT_TRUE(fs::exists(work / "microphone.caf"));
    EXPECT_NE(testing::readFile(folder / "meeting.json")
                  .find("\"captureDiscontinuities\": [\n    \"microphone\",\n    0\n  ]"),
              std::string::npos);
    auto track = AudioFile::openForReading(work / "microphone.caf");
    ASSERT_TRUE(track);
    EXPECT_GT(track->length(), 4096) << "the synthetic microphone was recorded";

    ASSERT_EQ(preparations.size(), 1u);
    EXPECT_TRUE(queue->enqueued.empty());
    prepare();
    auto prepared = MeetingManifestStore::load(folder);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->processing->phase, MeetingProcessingPhase::waitingForLogin);
    EXPECT_EQ(prepared->processing->id, stopped->processing->id);
    ASSERT_EQ(prepared->stems.size(), 1u);
    EXPECT_EQ(prepared->stems[0].fileName, "麦克风.m4a");
    EXPECT_EQ(prepared->stems[0].byteCount, static_cast<std::int64_t>(fs::file_size(folder / "麦克风.m4a")));
    EXPECT_EQ(prepared->stems[0].sha256, MeetingAudioFiles::sha256(folder / "麦克风.m4a").value());
    EXPECT_FALSE(fs::exists(work / "microphone.caf"));
    EXPECT_FALSE(fs::exists(work / "microphone-aec.m4a")) << "nothing to cancel without the computer's audio";
    EXPECT_FALSE(fs::exists(work / "microphone-aec.caf"));
    EXPECT_EQ(queue->enqueued, (std::vector<fs::path>{folder}));
}

TEST_F(RecorderTest, WithTheComputersAudioBothTracksBecomeStemsAndTheMicrophoneIsCancelled) {
    make();
    choose(Selection::microphoneAndSystemAudio);
    const fs::path folder = *recorder->recordingFolder();
    ASSERT_TRUE(fakeHardware->started());
    // A fifth of a second of a 1 kHz tone from the computer (44.1 kHz float stereo).
    std::vector<float> frames(8820 * 2);
    for (std::size_t i = 0; i < 8820; ++i)
        frames[2 * i] = frames[2 * i + 1] = float(0.3 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 44100));
    ASSERT_TRUE(fakeHardware->deliver(frames, {HostTime::now(), AudioTimeStamp::hostTimeValid},
                                      {HostTime::now(), AudioTimeStamp::hostTimeValid}));
    record(0.3);
    advance(12);
    recorder->toggle();
    EXPECT_FALSE(fakeHardware->started()) << "torn down";

    auto stopped = MeetingManifestStore::load(folder);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->captureDiscontinuities,
              (std::map<MeetingAudioSource, std::int64_t>{{MeetingAudioSource::microphone, 0},
                                                          {MeetingAudioSource::systemAudio, 0}}));
    const fs::path work = MeetingFolderLayout::workFolder(folder, stopped->processing->id);
    EXPECT_GT(AudioFile::openForReading(work / "system-audio.caf")->length(), 0);

    prepare();
    auto prepared = MeetingManifestStore::load(folder);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->processing->phase, MeetingProcessingPhase::waitingForLogin);
    ASSERT_EQ(prepared->stems.size(), 2u);
    EXPECT_EQ(prepared->stems[0].fileName, "麦克风.m4a");
    EXPECT_EQ(prepared->stems[1].fileName, "电脑声音.m4a");
    EXPECT_EQ(prepared->stems[1].source, MeetingAudioSource::systemAudio);
    EXPECT_GT(fs::file_size(work / "microphone-aec.m4a"), 0u);
    for (const char* gone : {"microphone.caf", "system-audio.caf", "microphone-aec.caf"})
        EXPECT_FALSE(fs::exists(work / gone)) << gone;
    EXPECT_EQ(queue->enqueued, (std::vector<fs::path>{folder}));
}

TEST_F(RecorderTest, AFailingEchoCancellationLeavesTheRecordingRetryable) {
    make();
    choose(Selection::microphoneAndSystemAudio);
    const fs::path folder = *recorder->recordingFolder();
    record(0.3);
    recorder->toggle();
    const auto stopped = MeetingManifestStore::load(folder).value();
    const fs::path work = MeetingFolderLayout::workFolder(folder, stopped.processing->id);
    // The computer's track at another rate: it still compresses, but the canceller takes 48 kHz only.
    {
        auto other = AudioFile::createForWriting(work / "system-audio.caf", {44100, 1, false});
        ASSERT_TRUE(other);
        std::vector<std::int16_t> samples(4410, 1000);
        ASSERT_TRUE(other->write(samples.data(), 4410));
        ASSERT_TRUE(other->close());
    }
    prepare();

    auto failed = MeetingManifestStore::load(folder);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->processing->phase, MeetingProcessingPhase::failedRetryable);
    EXPECT_EQ(failed->processing->error, MeetingAEC::processingError().message);
    EXPECT_TRUE(failed->stems.empty()) << "the stems as they were at stop";
    EXPECT_EQ(failed->endedAt, stopped.endedAt);
    for (const char* kept : {"microphone.caf", "system-audio.caf"}) EXPECT_TRUE(fs::exists(work / kept)) << kept;
    EXPECT_TRUE(fs::exists(folder / "麦克风.m4a"));
    EXPECT_TRUE(fs::exists(folder / "电脑声音.m4a"));
    EXPECT_EQ(chip->flashes().back(), "flash|⚠ 处理失败，录音已保存|6000");
    EXPECT_EQ(logged(),
              (std::vector<std::string>{"Sivo meeting: 录音处理失败：" + MeetingAEC::processingError().message}));
    EXPECT_TRUE(queue->enqueued.empty());
}

TEST_F(RecorderTest, AManifestThatCannotBeSavedAtStopIsReportedAndNothingIsPrepared) {
    make();
    choose(Selection::microphone);
    const fs::path folder = *recorder->recordingFolder();
    record(0.2);
    // meeting.json cannot be replaced: a folder with something in it stands there.
    fs::remove(folder / "meeting.json");
    testing::writeFile(folder / "meeting.json" / "x", "");
    recorder->toggle();
    EXPECT_EQ(recorder->phase(), MeetingRecorder::Phase::idle);
    ASSERT_EQ(chip->flashes().size(), 1u);
    EXPECT_TRUE(chip->flashes()[0].starts_with("flash|⚠ 录音状态保存失败：")) << chip->flashes()[0];
    EXPECT_TRUE(chip->flashes()[0].ends_with("|6000"));
    EXPECT_TRUE(preparations.empty());
}

TEST_F(RecorderTest, TheFirstUseResumesTheQueueAndTheMenuOpensTheMeetingsFolder) {
    auto workspace = std::make_shared<testing::RecordingWorkspace>();
    Workspace::setShared(workspace);
    make();
    loop.runUntilIdle();
    EXPECT_EQ(queue->resumes, 0) << "made, not yet used";
    recorder->menuTitle();
    recorder->menuTitle();
    loop.runUntilIdle();
    EXPECT_EQ(queue->resumes, 1);

    recorder->openFolder();
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_EQ(workspace->opened, (std::vector<fs::path>{root}));
    Workspace::setShared(std::make_shared<Workspace>());
}

// Both captures listen to the computer's speakers (the microphone hears exactly
// what is played, at the same moment): a click lands at the same place in both
// tracks, and the preparation makes the stems and the echo-cancelled microphone.
TEST_F(RecorderTest, RealAudioBecomesTwoAlignedTracksThenStemsAndAnEchoCancelledMicrophone) {
    testing::PulseAudioTestDaemon daemon;
    ASSERT_TRUE(daemon.running()) << "pulseaudio did not start";
    daemon.useAsServer();
    MeetingRecorder::Parts parts;
    parts.makeMicrophone = [] {
        return std::make_unique<AudioCapture>([] { return AudioSourceSpec::make("pulse:speakers.monitor"); });
    };
    parts.makeSystemAudio = [] { return std::make_unique<SystemAudioCapture>(std::make_shared<PulseAudioHardware>()); };
    parts.meetingsRoot = root;
    parts.background = [this](std::function<void()> work) { preparations.push_back(std::move(work)); };
    recorder = std::make_shared<MeetingRecorder>(std::move(parts));

    choose(Selection::microphoneAndSystemAudio);
    ASSERT_EQ(recorder->phase(), MeetingRecorder::Phase::recording) << chip->calls.back();
    const fs::path folder = *recorder->recordingFolder();
    // Two seconds of noise with three loud clicks, half a second apart.
    std::vector<float> sound(48000 * 2 * 2);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < sound.size() / 2; ++i) {
        seed = seed * 1664525 + 1013904223;
        sound[2 * i] = sound[2 * i + 1] = float((double(seed >> 8) / double(1 << 24) - 0.5) * 0.2);
    }
    for (std::size_t k = 1; k <= 3; ++k)
        for (std::size_t j = 24000 * k; j < 24000 * k + 48; ++j) sound[2 * j] = sound[2 * j + 1] = 0.9f;
    ASSERT_TRUE(daemon.play("speakers", sound));
    record(0.3);
    recorder->toggle();

    const auto stopped = MeetingManifestStore::load(folder).value();
    const fs::path work = MeetingFolderLayout::workFolder(folder, stopped.processing->id);
    auto read = [](const fs::path& file) {
        auto opened = AudioFile::openForReading(file);
        std::vector<std::int16_t> samples(opened ? std::size_t(opened->length()) : 0);
        if (opened) (void)opened->read(samples.data(), opened->length());
        return samples;
    };
    auto clicks = [](const std::vector<std::int16_t>& samples) {
        std::vector<std::int64_t> at;
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (std::abs(samples[i]) > 20000 && (at.empty() || std::int64_t(i) > at.back() + 4800))
                at.push_back(std::int64_t(i));
        return at;
    };
    const auto heard = read(work / "microphone.caf"), played = read(work / "system-audio.caf");
    const auto a = clicks(heard), b = clicks(played);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_LE(std::abs(a[k] - b[k]), 960) << "click " << k << " within 20 ms";

    prepare();
    auto prepared = MeetingManifestStore::load(folder);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->processing->phase, MeetingProcessingPhase::waitingForLogin);
    ASSERT_EQ(prepared->stems.size(), 2u);
    for (const char* stem : {"麦克风.m4a", "电脑声音.m4a"}) EXPECT_GT(fs::file_size(folder / stem), 1000u) << stem;
    EXPECT_GT(fs::file_size(work / "microphone-aec.m4a"), 1000u);
    for (const char* gone : {"microphone.caf", "system-audio.caf", "microphone-aec.caf"})
        EXPECT_FALSE(fs::exists(work / gone)) << gone;
}

}  // namespace
}  // namespace sivo
