// Preparing a stopped meeting's audio: stems with digests, the echo-cancelled
// microphone, then the manifest, and only then the capture files go.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/audio/AudioFile.h"
#include "shell/meeting/MeetingAudioFiles.h"
#include "shell/meeting/MeetingAudioPreparation.h"
#include "shell/meeting/MeetingFolderLayout.h"
#include "shell/meeting/MeetingManifestStore.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

// A second of a 300 Hz tone, 48 kHz mono, as a capture file.
void writeCapture(const fs::path& path) {
    std::vector<std::int16_t> samples(48000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(8000 * std::sin(2 * std::numbers::pi * 300 * double(i) / 48000));
    auto file = AudioFile::createForWriting(path, {48000, 1, false});
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(samples.data(), std::int64_t(samples.size())));
    ASSERT_TRUE(file->close());
}

class PreparationTest : public ::testing::Test {
protected:
    // A stopped meeting whose attempt has failed before (the queue runs the
    // preparation again for such a meeting).
    MeetingManifest stopped(MeetingCaptureSelection selection) {
        MeetingProcessingAttempt attempt;
        attempt.id = attemptID;
        attempt.phase = MeetingProcessingPhase::failedRetryable;
        attempt.error = "earlier failure";
        const SystemTime start = dates::parseISO8601("2026-03-01T01:30:00Z").value();
        MeetingManifest manifest(Uuid::random(), selection, start, start + std::chrono::seconds(60), 60000, {}, attempt,
                                 std::nullopt, {{MeetingAudioSource::microphone, 0}}, false);
        EXPECT_TRUE(MeetingManifestStore::save(manifest, folder));
        writeCapture(work / "microphone.caf");
        if (selection == MeetingCaptureSelection::microphoneAndSystemAudio) writeCapture(work / "system-audio.caf");
        return manifest;
    }

    testing::TempFolder scratch;
    const fs::path folder = scratch.path() / "2026-03-01 093000-abcdef12";
    const Uuid attemptID = Uuid::random();
    const fs::path work = MeetingFolderLayout::workFolder(folder, attemptID);
    void SetUp() override { fs::create_directories(work); }
};

TEST_F(PreparationTest, StemsAndTheEchoCancelledMicrophoneThenTheManifestThenTheCaptureFilesGo) {
    const auto manifest = stopped(MeetingCaptureSelection::microphoneAndSystemAudio);
    auto prepared = MeetingAudioPreparation::prepare(folder, work, manifest);
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(MeetingManifestStore::load(folder).value(), prepared.value());
    EXPECT_EQ(prepared->processing->phase, MeetingProcessingPhase::waitingForLogin);
    EXPECT_FALSE(prepared->processing->error);
    EXPECT_EQ(prepared->durationMilliseconds, 60000);
    ASSERT_EQ(prepared->stems.size(), 2u);
    const char* names[] = {"麦克风.m4a", "电脑声音.m4a"};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& stem = prepared->stems[i];
        EXPECT_EQ(stem.source, i == 0 ? MeetingAudioSource::microphone : MeetingAudioSource::systemAudio);
        EXPECT_EQ(stem.fileName, names[i]);
        EXPECT_EQ(stem.sampleRate, 48000);
        EXPECT_EQ(stem.channels, 1);
        EXPECT_EQ(stem.byteCount, std::int64_t(fs::file_size(folder / names[i])));
        EXPECT_EQ(stem.sha256, MeetingAudioFiles::sha256(folder / names[i]).value());
    }
    EXPECT_GT(fs::file_size(work / "microphone-aec.m4a"), 0u);
    for (const char* gone : {"microphone.caf", "system-audio.caf", "microphone-aec.caf"})
        EXPECT_FALSE(fs::exists(work / gone)) << gone;
}

TEST_F(PreparationTest, AManifestThatCannotBeSavedKeepsTheCaptureFiles) {
    const auto manifest = stopped(MeetingCaptureSelection::microphone);
    const std::string before = testing::readFile(folder / "meeting.json");
    // meeting.json cannot be replaced: a folder with something in it stands in its place.
    fs::rename(folder / "meeting.json", scratch.path() / "meeting.json");
    testing::writeFile(folder / "meeting.json" / "x", "");

    auto prepared = MeetingAudioPreparation::prepare(folder, work, manifest);
    ASSERT_FALSE(prepared);
    // The recording survives as its capture files, which the next run prepares again.
    EXPECT_TRUE(fs::exists(work / "microphone.caf"));
    EXPECT_TRUE(fs::exists(folder / "麦克风.m4a"));
    fs::remove_all(folder / "meeting.json");
    fs::rename(scratch.path() / "meeting.json", folder / "meeting.json");
    EXPECT_EQ(testing::readFile(folder / "meeting.json"), before);

    prepared = MeetingAudioPreparation::prepare(folder, work, manifest);
    ASSERT_TRUE(prepared) << prepared.error().message;
    EXPECT_EQ(prepared->stems.size(), 1u);
    EXPECT_FALSE(fs::exists(work / "microphone.caf"));
    EXPECT_FALSE(fs::exists(work / "microphone-aec.m4a"));
}

TEST_F(PreparationTest, MissingCaptureFilesFailWithoutTouchingTheManifest) {
    const auto manifest = stopped(MeetingCaptureSelection::microphoneAndSystemAudio);
    fs::remove(work / "system-audio.caf");
    const std::string before = testing::readFile(folder / "meeting.json");
    auto prepared = MeetingAudioPreparation::prepare(folder, work, manifest);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(testing::readFile(folder / "meeting.json"), before);
    EXPECT_TRUE(fs::exists(work / "microphone.caf"));
}

}  // namespace
}  // namespace sivo
