#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/AccountTokenStore.h"
#include "platform/audio/AudioFile.h"
#include "platform/base/MainLoop.h"
#include "platform/ipc/Workspace.h"
#include "shell/meeting/CloudMeetingProcessingQueue.h"
#include "shell/meeting/MeetingAudioFiles.h"
#include "shell/meeting/MeetingChipPanel.h"
#include "shell/meeting/MeetingFolderLayout.h"
#include "shell/meeting/MeetingManifestStore.h"
#include "testing/doubles/RecordingWorkspace.h"
#include "testing/doubles/TestFiles.h"
#include "testing/gateway/TestGateway.h"

namespace sivo::meetingtest {

namespace fs = std::filesystem;
using Phase = MeetingProcessingPhase;
using nlohmann::json;

inline constexpr const char* kEmail = "meeting@example.com";

// Every flash of the chip as "text|milliseconds".
struct RecordingChip final : MeetingChipPanel {
    std::vector<std::string> flashes;
    void flash(const std::string& text, std::chrono::milliseconds duration) override {
        flashes.push_back(text + "|" + std::to_string(duration.count()));
    }
};

// A sine tone of `seconds` as a 48 kHz mono PCM file.
inline void writeTone(const fs::path& path, double seconds, double frequency) {
    const auto frames = static_cast<std::size_t>(seconds * 48000);
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * frequency * double(i) / 48000));
    auto file = AudioFile::createForWriting(path, {48000, 1, false});
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_TRUE(file->write(samples.data(), static_cast<std::int64_t>(frames)));
    ASSERT_TRUE(file->close());
}

// What a meeting folder holds when a test starts.
struct MeetingFixture {
    std::string name = "2026-03-01 093005-0b5e2f0a";
    MeetingCaptureSelection selection = MeetingCaptureSelection::microphone;
    std::optional<std::int64_t> duration = 90000;
    bool withAttempt = true;
    Phase phase = Phase::waitingForLogin;
    std::optional<std::string> error;
    std::optional<std::string> cloudJobID;
    std::optional<std::string> resultHash;
    std::optional<std::int64_t> publishedGeneration;
    std::optional<std::int64_t> activeGeneration;
    // Stems of these bytes (and the echo-cancelled microphone in the work
    // folder when system audio was recorded) ...
    std::string microphoneStem = "microphone stem bytes";
    std::string systemStem = "system audio stem bytes";
    std::optional<std::string> cleanMicrophone = std::string("echo-cancelled microphone bytes");
    // ... or stems encoded from tones, without the echo-cancelled file.
    bool realAudio = false;
    // Capture files left in the work folder and no stems: a failed preparation.
    bool captureFilesOnly = false;
};

// A temporary home with a meetings root, a manual main loop, the test gateway,
// a recording chip and workspace, and a queue made on first use.
class QueueTestBase : public ::testing::Test {
protected:
    QueueTestBase() : scope_(loop_) {
        MeetingChipPanel::setShared(chip_);
        Workspace::setShared(workspace_);
        testing::makeFolders(root());
    }
    ~QueueTestBase() override {
        queue_.reset();
        MeetingChipPanel::setShared(nullptr);
        Workspace::setShared(nullptr);
    }

    void SetUp() override {
        ASSERT_TRUE(gateway_.running());
        gateway_.useAsGateway();
    }

    fs::path root() const { return home_.path() / "Library" / "Sivo" / "Meetings"; }

    CloudMeetingProcessingQueue& queue() {
        if (!queue_) {
            CloudMeetingProcessingQueue::Options options;
            options.meetingsRoot = root();
            options.run.onSleep = [this](double seconds) {
                std::lock_guard guard(sleepsLock_);
                sleeps_.push_back(seconds);
            };
            queue_ = std::make_unique<CloudMeetingProcessingQueue>(options);
        }
        return *queue_;
    }

    std::vector<double> sleeps() {
        std::lock_guard guard(sleepsLock_);
        return sleeps_;
    }
    void clearSleeps() {
        std::lock_guard guard(sleepsLock_);
        sleeps_.clear();
    }

    void signIn(std::optional<std::int64_t> balance = std::nullopt) {
        ASSERT_TRUE(AccountTokenStore::write(gateway_.signIn(kEmail, balance)));
    }

    // Runs the loop in real time until `done`; a pending sleep of the queue is
    // skipped over on the virtual clock.
    bool drive(const std::function<bool()>& done, double seconds = 30) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (true) {
            loop_.runUntilIdle();
            if (done()) return true;
            if (loop_.pendingTimers() > 0) {
                loop_.advance(10);
                continue;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }

    // Until no run is registered.
    bool driveUntilIdle(double seconds = 30) {
        bool idle = false;
        queue().whenIdle([&] { idle = true; });
        return drive([&] { return idle; }, seconds);
    }

    std::optional<MeetingManifest> manifestOf(const fs::path& folder) const {
        auto loaded = MeetingManifestStore::load(folder);
        if (!loaded) return std::nullopt;
        return *loaded;
    }
    std::optional<Phase> phaseOf(const fs::path& folder) const {
        auto manifest = manifestOf(folder);
        if (!manifest || !manifest->processing) return std::nullopt;
        return manifest->processing->phase;
    }
    fs::path workFolder(const fs::path& folder) const {
        return MeetingFolderLayout::workFolder(folder, manifestOf(folder)->processing->id);
    }

    // Gateway requests with this method and path.
    std::vector<json> requests(const std::string& method, const std::string& path) const {
        std::vector<json> matching;
        for (const auto& request : gateway_.requests())
            if (request["method"] == method && request["path"] == path) matching.push_back(request);
        return matching;
    }
    bool requested(const std::string& method, const std::string& path) const { return !requests(method, path).empty(); }

    fs::path makeMeeting(const MeetingFixture& sample) {
        const fs::path folder = root() / sample.name;
        const SystemTime start = *dates::parseISO8601("2026-03-01T01:30:05Z");
        std::optional<MeetingProcessingAttempt> attempt;
        if (sample.withAttempt) {
            attempt = MeetingProcessingAttempt{};
            attempt->id = Uuid::random();
            attempt->phase = sample.phase;
            attempt->error = sample.error;
            attempt->cloudJobID = sample.cloudJobID;
            attempt->resultHash = sample.resultHash;
            attempt->publishedGeneration = sample.publishedGeneration;
        }
        const Uuid attemptID = attempt ? attempt->id : Uuid::random();
        const fs::path work = MeetingFolderLayout::workFolder(folder, attemptID);
        testing::makeFolders(work);
        const bool withSystemAudio = sample.selection == MeetingCaptureSelection::microphoneAndSystemAudio;
        const fs::path microphone = folder / "麦克风.m4a";
        const fs::path systemAudio = folder / "电脑声音.m4a";
        std::vector<MeetingStem> stems;
        if (sample.captureFilesOnly) {
            writeTone(work / "microphone.caf", 1.0, 440);
            if (withSystemAudio) writeTone(work / "system-audio.caf", 1.0, 660);
        } else {
            if (sample.realAudio) {
                writeTone(work / "tone-m.caf", 1.0, 440);
                EXPECT_TRUE(MeetingAudioFiles::encodeM4A(work / "tone-m.caf", microphone).ok());
                fs::remove(work / "tone-m.caf");
                if (withSystemAudio) {
                    writeTone(work / "tone-s.caf", 1.0, 660);
                    EXPECT_TRUE(MeetingAudioFiles::encodeM4A(work / "tone-s.caf", systemAudio).ok());
                    fs::remove(work / "tone-s.caf");
                }
            } else {
                testing::writeFile(microphone, sample.microphoneStem);
                if (withSystemAudio) {
                    testing::writeFile(systemAudio, sample.systemStem);
                    if (sample.cleanMicrophone)
                        testing::writeFile(work / "microphone-aec.m4a", *sample.cleanMicrophone);
                }
            }
            stems.push_back(*MeetingAudioFiles::stem(MeetingAudioSource::microphone, microphone));
            if (withSystemAudio)
                stems.push_back(*MeetingAudioFiles::stem(MeetingAudioSource::systemAudio, systemAudio));
        }
        std::optional<SystemTime> end;
        if (sample.duration) end = start + std::chrono::milliseconds(*sample.duration);
        MeetingManifest manifest(Uuid::random(), sample.selection, start, end, sample.duration, stems, attempt,
                                 sample.activeGeneration, {}, false);
        EXPECT_TRUE(MeetingManifestStore::save(manifest, folder).ok());
        return folder;
    }

    testing::TemporaryHome home_;
    testing::TestGateway gateway_;
    ManualMainLoop loop_;
    ScopedMainLoop scope_;
    std::shared_ptr<RecordingChip> chip_ = std::make_shared<RecordingChip>();
    std::shared_ptr<testing::RecordingWorkspace> workspace_ = std::make_shared<testing::RecordingWorkspace>();
    std::mutex sleepsLock_;
    std::vector<double> sleeps_;
    std::unique_ptr<CloudMeetingProcessingQueue> queue_;
};

}  // namespace sivo::meetingtest
