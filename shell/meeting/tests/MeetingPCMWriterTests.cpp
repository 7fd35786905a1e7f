// Placing timed chunks on a track's sample grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AudioFile.h"
#include "platform/audio/HostTime.h"
#include "platform/base/SystemLog.h"
#include "shell/meeting/MeetingPCMWriter.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Records every write; can hold the queue (a stalled disk) or fail.
class RecordingOutput final : public MeetingPCMWriter::Output {
public:
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::int64_t> writes;  // frames per write
        std::vector<std::int16_t> samples;
        bool held = false;
        bool closed = false;
        int failNext = 0;
        int writesAfterClose = 0;
    };
    explicit RecordingOutput(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    ::sivo::Result<void> write(const std::int16_t* samples, std::int64_t frames) override {
        std::unique_lock<std::mutex> guard(shared_->lock);
        shared_->changed.wait(guard, [&] { return !shared_->held; });
        if (shared_->closed) ++shared_->writesAfterClose;
        if (shared_->failNext > 0) {
            --shared_->failNext;
            return Error{"test", 28, "磁盘已满"};
        }
        shared_->writes.push_back(frames);
        shared_->samples.insert(shared_->samples.end(), samples, samples + frames);
        return {};
    }
    ::sivo::Result<void> close() override {
        std::lock_guard<std::mutex> guard(shared_->lock);
        shared_->closed = true;
        return {};
    }

private:
    std::shared_ptr<Shared> shared_;
};

// Host time of the recording's start: 100 s ago, so no test chunk (the last is
// stamped 87 s in) is "ahead of now", however recently the machine booted.
const std::uint64_t kEpoch = HostTime::now() - std::min<std::uint64_t>(HostTime::now(), 100'000'000'000);
const MeetingAudioEpoch kMeetingEpoch{kEpoch, kEpoch};

// `frames` frames of `value`, stamped `offset` nanoseconds after the epoch.
TimedPCMChunk chunk(std::int64_t offset, std::size_t frames, std::int16_t value = 7, int rate = 48000) {
    TimedPCMChunk made{static_cast<std::uint64_t>(std::int64_t(kEpoch) + offset), rate, {}};
    for (std::size_t i = 0; i < frames; ++i) {
        made.pcm16.push_back(static_cast<std::uint8_t>(value & 0xff));
        made.pcm16.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
    }
    return made;
}

class MeetingPCMWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(kEpoch, 10'000'000'000) << "the host clock has run under 110 s"; }

    std::shared_ptr<RecordingOutput::Shared> shared = std::make_shared<RecordingOutput::Shared>();
    MeetingPCMWriter writer{std::make_unique<RecordingOutput>(shared), MeetingAudioSource::microphone, kMeetingEpoch,
                            48000};
};

TEST_F(MeetingPCMWriterTest, PlacesChunksOnTheGridFromTheEpoch) {
    EXPECT_TRUE(writer.append(chunk(0, 480, 1)));            // at the epoch: frame 0
    EXPECT_TRUE(writer.append(chunk(-5'000'000, 960, 2)));   // before it: position 0, its first 480 frames cut
    EXPECT_TRUE(writer.append(chunk(20'000'000, 480, 3)));   // frame 960, right after
    EXPECT_TRUE(writer.append(chunk(20'000'000, 480, 4)));   // the same time again: wholly covered, not counted
    EXPECT_TRUE(writer.append(chunk(280'000'000, 480, 5)));  // 0.25 s after the last end: 12,000 silent frames
    EXPECT_TRUE(writer.append(chunk(285'000'000, 1, 6)));    // inside what is written: nothing new
    auto result = writer.stop();

    EXPECT_EQ(result, (MeetingPCMWriter::Result{13920, 0}));
    EXPECT_EQ(shared->writes, (std::vector<std::int64_t>{480, 480, 480, 4800, 4800, 2400, 480}));
    ASSERT_EQ(shared->samples.size(), 13920u);
    EXPECT_EQ(shared->samples[479], 1);
    EXPECT_EQ(shared->samples[480], 2);
    EXPECT_EQ(shared->samples[960], 3);
    EXPECT_EQ(shared->samples[1439], 3);
    EXPECT_EQ(shared->samples[1440], 0);
    EXPECT_EQ(shared->samples[13439], 0);
    EXPECT_EQ(shared->samples[13440], 5);
}

TEST_F(MeetingPCMWriterTest, IgnoresChunksItCannotPlaceWithoutCountingThem) {
    EXPECT_FALSE(writer.append(chunk(0, 480, 1, 16000)));  // another rate
    EXPECT_FALSE(writer.append(chunk(0, 0)));              // no bytes
    TimedPCMChunk odd = chunk(0, 0);
    odd.pcm16 = {0x01};  // one byte: no whole frame
    EXPECT_TRUE(writer.append(odd));
    // Half way between frames 4 and 5 (93,750 ns at 48 kHz) rounds away from zero.
    EXPECT_TRUE(writer.append(chunk(93'750, 2, 9)));
    auto result = writer.stop();
    EXPECT_EQ(result, (MeetingPCMWriter::Result{7, 0}));
    EXPECT_EQ(shared->samples, (std::vector<std::int16_t>{0, 0, 0, 0, 0, 9, 9}));

    // After stop nothing is taken or counted.
    EXPECT_FALSE(writer.append(chunk(1'000'000, 480)));
    EXPECT_EQ(writer.stop(), result);
}

TEST_F(MeetingPCMWriterTest, AStalledDiskDropsAndCountsWhatWouldPassSixteenMebibytes) {
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->held = true;
    }
    const std::size_t eight = 8 * 1024 * 1024 / 2;  // frames in 8 MiB
    EXPECT_TRUE(writer.append(chunk(0, eight, 1)));
    EXPECT_TRUE(writer.append(chunk(std::int64_t(eight) * 1'000'000'000 / 48000, eight, 2)));  // exactly 16 MiB
    EXPECT_FALSE(writer.append(chunk(90'000'000'000, 1, 3)));                                  // one frame too many
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->held = false;
    }
    shared->changed.notify_all();
    EXPECT_EQ(writer.stop(), (MeetingPCMWriter::Result{std::int64_t(2 * eight), 1}));
}

TEST_F(MeetingPCMWriterTest, AChunkStampedMoreThanASecondAheadIsDroppedAndCounted) {
    MeetingAudioEpoch now = MeetingAudioEpoch::now();
    MeetingPCMWriter live(std::make_unique<RecordingOutput>(shared), MeetingAudioSource::systemAudio, now, 48000);
    TimedPCMChunk broken{now.hostTime + 3'600'000'000'000, 48000, std::vector<std::uint8_t>(960, 0)};
    EXPECT_FALSE(live.append(broken));
    TimedPCMChunk early{now.hostTime + 500'000'000, 48000, std::vector<std::uint8_t>(960, 0)};
    EXPECT_TRUE(live.append(early));  // a little ahead is a capture's latency guess, not a broken clock
    EXPECT_EQ(live.stop(), (MeetingPCMWriter::Result{24480, 1}));
}

TEST_F(MeetingPCMWriterTest, AFailedWriteIsLoggedCountedAndTheNextChunkFillsTheGap) {
    std::vector<std::string> lines;
    SystemLog::setSink([&](const std::string& line) { lines.push_back(line); });
    shared->failNext = 1;
    EXPECT_TRUE(writer.append(chunk(0, 480, 1)));
    EXPECT_TRUE(writer.append(chunk(10'000'000, 480, 2)));
    auto result = writer.stop();
    SystemLog::setSink(nullptr);

    EXPECT_EQ(result, (MeetingPCMWriter::Result{960, 1}));
    EXPECT_EQ(shared->writes, (std::vector<std::int64_t>{480, 480}));  // silence, then the second chunk
    EXPECT_EQ(shared->samples[0], 0);
    EXPECT_EQ(shared->samples[480], 2);
    EXPECT_EQ(lines,
              std::vector<std::string>{"Sivo meeting: PCM 写入失败（" + std::to_string(kEpoch) + "）：磁盘已满"});
}

TEST_F(MeetingPCMWriterTest, EveryChunkTakenIsWrittenEvenWhenStopRacesTheCapture) {
    for (int round = 0; round < 200; ++round) {
        auto output = std::make_shared<RecordingOutput::Shared>();
        MeetingPCMWriter racing(std::make_unique<RecordingOutput>(output), MeetingAudioSource::microphone,
                                kMeetingEpoch, 48000);
        std::atomic<int> taken{0};
        std::thread capture([&] {
            // Back-to-back 1 ms chunks, in order, until the writer stops taking them.
            for (int i = 0; i < 2000; ++i) {
                if (racing.append(chunk(std::int64_t(i) * 1'000'000, 48, 1))) ++taken;
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 10)));
        auto result = racing.stop();
        capture.join();
        ASSERT_EQ(output->writes.size(), std::size_t(taken.load())) << round;
        ASSERT_EQ(result.framesWritten, taken.load() * 48);
        ASSERT_EQ(result.droppedChunks, 0);
        ASSERT_EQ(output->writesAfterClose, 0);
    }
}

TEST(MeetingPCMWriter, TheTrackFileIsSixteenBitMonoAndReadableWhileOpen) {
    TempFolder folder;
    const fs::path path = folder.path() / "microphone.caf";
    auto writer = MeetingPCMWriter::open(path, MeetingAudioSource::microphone, kMeetingEpoch, 48000);
    ASSERT_TRUE(writer) << writer.error().message;
    EXPECT_TRUE((*writer)->append(chunk(10'000'000, 480, 3)));
    // The header follows the writes: a recorder killed now leaves these frames.
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto file = AudioFile::openForReading(path);
        if (file && file->length() == 960) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto open = AudioFile::openForReading(path);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->length(), 960);
    EXPECT_EQ((*writer)->stop(), (MeetingPCMWriter::Result{960, 0}));

    auto file = AudioFile::openForReading(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->sampleRate(), 48000);
    EXPECT_EQ(file->channels(), 1);
    std::vector<std::int16_t> samples(960);
    EXPECT_EQ(*file->read(samples.data(), 960), 960);
    EXPECT_EQ(samples[479], 0);
    EXPECT_EQ(samples[480], 3);

    EXPECT_FALSE(MeetingPCMWriter::open(folder.path() / "absent" / "x.caf", MeetingAudioSource::microphone,
                                        kMeetingEpoch, 48000));
}

}  // namespace
}  // namespace sivo
