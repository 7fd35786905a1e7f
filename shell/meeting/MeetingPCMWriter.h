#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/meeting/MeetingEnumerations.h"
#include "platform/audio/TimedPCMChunk.h"
#include "platform/base/Result.h"
#include "platform/base/SerialQueue.h"
#include "shell/meeting/MeetingAudioEpoch.h"

namespace sivo {

// Writes one track of a recording ("microphone.caf", "system-audio.caf"). Every
// chunk is placed by its host time on a sample grid that starts at the recording's
// epoch: gaps become silence and overlaps are trimmed, so the tracks of one
// recording line up sample for sample. Capture threads only take a lock and queue
// the chunk; the file is written on the writer's own serial queue. Chunks that
// never reach the file are counted (the manifest's capture discontinuities).
class MeetingPCMWriter {
public:
    // Where the frames go: the track file, or a test's stand-in.
    class Output {
    public:
        virtual ~Output() = default;
        virtual ::sivo::Result<void> write(const std::int16_t* samples, std::int64_t frames) = 0;
        virtual ::sivo::Result<void> close() = 0;
    };

    struct Result {
        std::int64_t framesWritten = 0;
        std::int64_t droppedChunks = 0;
        bool operator==(const Result&) const = default;
    };

    static constexpr std::int64_t maxPendingBytes = 16 * 1024 * 1024;
    static constexpr std::int64_t silenceBlockFrames = 4800;
    // A chunk stamped further ahead of the present is taken for a broken clock.
    static constexpr std::uint64_t maxLeadNanoseconds = 1'000'000'000;

    // Creates the track file (16-bit mono PCM, the container by the extension), its
    // header rewritten after every write so that a killed recorder leaves a
    // readable file.
    static ::sivo::Result<std::unique_ptr<MeetingPCMWriter>> open(const std::filesystem::path& url,
                                                                  MeetingAudioSource source, MeetingAudioEpoch epoch,
                                                                  int sampleRate);
    MeetingPCMWriter(std::unique_ptr<Output> output, MeetingAudioSource source, MeetingAudioEpoch epoch,
                     int sampleRate);
    ~MeetingPCMWriter();
    MeetingPCMWriter(const MeetingPCMWriter&) = delete;
    MeetingPCMWriter& operator=(const MeetingPCMWriter&) = delete;

    // From any thread; never waits for the disk. True when the chunk was queued
    // for the file (it is then written, or counted when its write fails).
    bool append(const TimedPCMChunk& chunk);
    // Once: no chunk is taken after it; waits for the queued writes, closes the
    // file and answers what it holds and what was lost.
    Result stop();

private:
    ::sivo::Result<void> write(const TimedPCMChunk& chunk);
    ::sivo::Result<void> writeZeros(std::int64_t count);
    void countDrop();

    const int sampleRate_;
    const std::uint64_t epochNanoseconds_;
    std::mutex lock_;
    std::int64_t pendingBytes_ = 0;
    std::int64_t droppedChunks_ = 0;
    bool stopped_ = false;
    // Touched only on the queue (and read by stop() once it has drained).
    std::unique_ptr<Output> output_;
    std::int64_t framesWritten_ = 0;
    // Declared last: it joins its thread before anything above goes away.
    SerialQueue queue_;
};

}  // namespace sivo
