// A recording made with the recorder goes through the processing queue on the
// test gateway to published minutes; a recording whose preparation failed is
// prepared again by the queue.
#include <thread>

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioSourceSpec.h"
#include "platform/audio/HostTime.h"
#include "platform/ui/WindowServer.h"
#include "shell/meeting/MeetingCapturePickerPanel.h"
#include "shell/meeting/MeetingRecorder.h"
#include "support/MeetingQueueTestKit.h"
#include "testing/audio/FakeAudioHardware.h"
#include "testing/audio/ScriptedMicrophoneAuthorization.h"

namespace sivo {
namespace {

using namespace meetingtest;
using meeting::MeetingRecorder;
using Selection = MeetingCaptureSelection;

class RecordingToMinutesTest : public QueueTestBase {
protected:
    void SetUp() override {
        QueueTestBase::SetUp();
        MeetingProcessingQueue::setShared(processing_);
        MeetingRecorder::Parts parts;
        parts.makeMicrophone = [] {
            return std::make_unique<AudioCapture>(
                [] { return AudioSourceSpec::make("synthetic:sine:freq=440:amp=0.3"); });
        };
        parts.makeSystemAudio = [this] { return std::make_unique<SystemAudioCapture>(hardware_); };
        parts.meetingsRoot = root();
        parts.background = [this](std::function<void()> work) { preparations_.push_back(std::move(work)); };
        recorder_ = std::make_shared<MeetingRecorder>(std::move(parts));
    }
    void TearDown() override {
        recorder_.reset();
        MeetingCapturePickerPanel::shared().hide();
        MeetingProcessingQueue::setShared(nullptr);
        processing_.reset();
        WindowServer::shared().reset();
    }

    // Records a moment from the picker's row of `selection` and stops; answers the
    // meeting folder. The preparation waits in preparations_.
    fs::path recordAMoment(Selection selection) {
        recorder_->toggle();
        const Rect row = MeetingCapturePickerPanel::shared().panel().panel().tapFrames().at(
            selection == Selection::microphone ? 0 : 1);
        WindowServer::shared().click({row.midX(), row.midY()});
        loop_.runUntilIdle();
        const fs::path folder = recorder_->recordingFolder().value_or(fs::path());
        if (selection == Selection::microphoneAndSystemAudio) {
            // A fifth of a second of a 1 kHz tone from the computer (44.1 kHz float stereo).
            std::vector<float> frames(8820 * 2);
            for (std::size_t i = 0; i < 8820; ++i)
                frames[2 * i] = frames[2 * i + 1] =
                    float(0.3 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 44100));
            EXPECT_TRUE(hardware_->deliver(frames, {HostTime::now(), AudioTimeStamp::hostTimeValid},
                                           {HostTime::now(), AudioTimeStamp::hostTimeValid}));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        recorder_->toggle();
        return folder;
    }
    void prepare() {
        auto work = std::move(preparations_);
        preparations_.clear();
        for (auto& w : work) w();
    }

    std::shared_ptr<CloudMeetingProcessingQueue> processing_ = [this] {
        CloudMeetingProcessingQueue::Options options;
        options.meetingsRoot = root();
        return std::make_shared<CloudMeetingProcessingQueue>(options);
    }();
    std::shared_ptr<testing::ScriptedMicrophoneAuthorization> authorization_ =
        std::make_shared<testing::ScriptedMicrophoneAuthorization>(MicrophoneAuthorization::Status::authorized);
    testing::ScopedMicrophoneAuthorization authorizationScope_{authorization_};
    std::shared_ptr<testing::FakeAudioHardware> hardware_ = std::make_shared<testing::FakeAudioHardware>();
    std::vector<std::function<void()>> preparations_;
    std::shared_ptr<MeetingRecorder> recorder_;
};

TEST_F(RecordingToMinutesTest, ARecordedMeetingEndsInPublishedMinutes) {
    signIn();
    gateway_.queueChatReplies({"# 试录\n\n## 结论与决定\n- 无明确结论\n"});
    const fs::path folder = recordAMoment(Selection::microphoneAndSystemAudio);
    ASSERT_FALSE(folder.empty());
    prepare();
    ASSERT_TRUE(drive([&] { return phaseOf(folder) == Phase::completed; }))
        << manifestOf(folder)->processing->error.value_or("");
    bool idle = false;
    processing_->whenIdle([&] { idle = true; });
    ASSERT_TRUE(drive([&] { return idle; }));

    const auto manifest = *manifestOf(folder);
    EXPECT_EQ(manifest.activeGeneration, 1);
    EXPECT_EQ(manifest.stems.size(), 2u);
    EXPECT_EQ(testing::readFile(folder / "generations" / "000001" / "纪要.md"),
              "# 试录\n\n## 结论与决定\n- 无明确结论");
    EXPECT_NE(testing::readFile(folder / "generations" / "000001" / "逐字稿.md").find("【本地 1】"), std::string::npos);
    EXPECT_FALSE(fs::exists(MeetingFolderLayout::workFolder(folder, manifest.processing->id)));
    EXPECT_EQ(chip_->flashes, (std::vector<std::string>{"录音已保存，正在处理…|3000", "纪要已生成|4000"}));
    EXPECT_EQ(workspace_->opened, std::vector<fs::path>{folder / "generations" / "000001" / "纪要.md"});
    const json job = gateway_.get("/test/meeting-jobs/mj-000001");
    EXPECT_EQ(job["mode"], "online");
    EXPECT_EQ(job["client_meeting_id"], manifest.id().upper());
    for (const auto& track : job["tracks"]) EXPECT_EQ(track["uploaded"], true);
}

// The preparation fails at the recorder (here the computer's track came at a
// rate the echo canceller does not take); once the file is sound again, the
// next resumption prepares the capture files it left instead of failing for
// ever on a stem that was never made.
TEST_F(RecordingToMinutesTest, AFailedPreparationIsPreparedAgainByTheQueue) {
    signIn();
    const fs::path folder = recordAMoment(Selection::microphoneAndSystemAudio);
    ASSERT_FALSE(folder.empty());
    const fs::path work = MeetingFolderLayout::workFolder(folder, manifestOf(folder)->processing->id);
    fs::copy_file(work / "system-audio.caf", home_.path() / "system-audio.caf");
    {
        auto other = AudioFile::createForWriting(work / "system-audio.caf", {44100, 1, false});
        ASSERT_TRUE(other);
        std::vector<std::int16_t> samples(4410, 1000);
        ASSERT_TRUE(other->write(samples.data(), 4410));
        ASSERT_TRUE(other->close());
    }
    prepare();
    ASSERT_EQ(phaseOf(folder), Phase::failedRetryable);
    EXPECT_TRUE(manifestOf(folder)->stems.empty());
    EXPECT_TRUE(fs::exists(work / "microphone.caf"));

    fs::copy_file(home_.path() / "system-audio.caf", work / "system-audio.caf", fs::copy_options::overwrite_existing);
    processing_->resumePending();
    bool idle = false;
    processing_->whenIdle([&] { idle = true; });
    ASSERT_TRUE(drive([&] { return idle && phaseOf(folder) == Phase::completed; }, 60))
        << manifestOf(folder)->processing->error.value_or("");
    EXPECT_EQ(manifestOf(folder)->stems.size(), 2u);
    EXPECT_FALSE(fs::exists(work));
}

}  // namespace
}  // namespace sivo
