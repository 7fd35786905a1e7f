#include "shell/meeting/MeetingPCMWriter.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/AudioFile.h"
#include "platform/audio/HostTime.h"
#include "platform/base/SystemLog.h"

namespace sivo {
namespace {

class FileOutput final : public MeetingPCMWriter::Output {
public:
    explicit FileOutput(AudioFile file) : file_(std::move(file)) {}
    ::sivo::Result<void> write(const std::int16_t* samples, std::int64_t frames) override {
        return file_.write(samples, frames);
    }
    ::sivo::Result<void> close() override { return file_.close(); }

private:
    AudioFile file_;
};

}  // namespace

::sivo::Result<std::unique_ptr<MeetingPCMWriter>> MeetingPCMWriter::open(const std::filesystem::path& url,
                                                                         MeetingAudioSource source,
                                                                         MeetingAudioEpoch epoch, int sampleRate) {
    if (sampleRate <= 0) return Error{"NSCocoaErrorDomain", 512, "未能写入文件“" + url.filename().string() + "”。"};
    auto file = AudioFile::createForWriting(url, {sampleRate, 1, true});
    if (!file) return file.error();
    return std::make_unique<MeetingPCMWriter>(std::make_unique<FileOutput>(std::move(*file)), source, epoch,
                                              sampleRate);
}

MeetingPCMWriter::MeetingPCMWriter(std::unique_ptr<Output> output, MeetingAudioSource source, MeetingAudioEpoch epoch,
                                   int sampleRate)
    : sampleRate_(sampleRate),
      epochNanoseconds_(epoch.nanoseconds),
      output_(std::move(output)),
      queue_("sivo.meeting.pcm-writer." + std::string(rawValue(source))) {}

MeetingPCMWriter::~MeetingPCMWriter() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
    }
    // Whatever was queued still finishes; the queue's thread is joined next.
    queue_.sync([this] {
        if (output_) output_->close();
        output_.reset();
    });
}

bool MeetingPCMWriter::append(const TimedPCMChunk& chunk) {
    if (chunk.sampleRate != sampleRate_ || chunk.pcm16.empty()) return false;
    const auto bytes = static_cast<std::int64_t>(chunk.pcm16.size());
    const std::uint64_t stamped = HostTime::toNanoseconds(chunk.hostTime);
    const std::uint64_t present = HostTime::toNanoseconds(HostTime::now());

    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return false;
    // A stamp far ahead of now would fill the file (and the disk) with silence.
    if (stamped > present + maxLeadNanoseconds) {
        ++droppedChunks_;
        return false;
    }
    if (pendingBytes_ + bytes > maxPendingBytes) {
        ++droppedChunks_;
        return false;
    }
    pendingBytes_ += bytes;
    // Queued under the lock: stop() cannot slip its closing block in between, so
    // every chunk taken here is written or counted.
    queue_.async([this, chunk, bytes] {
        if (auto written = write(chunk); !written) {
            SystemLog::write("Sivo meeting: PCM 写入失败（" + std::to_string(chunk.hostTime) + "）：" +
                             written.error().message);
            countDrop();
        }
        std::lock_guard<std::mutex> inner(lock_);
        pendingBytes_ -= bytes;
    });
    return true;
}

void MeetingPCMWriter::countDrop() {
    std::lock_guard<std::mutex> guard(lock_);
    ++droppedChunks_;
}

::sivo::Result<void> MeetingPCMWriter::write(const TimedPCMChunk& chunk) {
    if (!output_) return {};
    const std::uint64_t t = HostTime::toNanoseconds(chunk.hostTime);
    const std::uint64_t d = t > epochNanoseconds_ ? t - epochNanoseconds_ : 0;
    // Halves round away from zero.
    const auto p = static_cast<std::int64_t>(std::round(double(d) * double(sampleRate_) / 1e9));
    if (framesWritten_ < p) {
        if (auto silence = writeZeros(p - framesWritten_); !silence) return silence;
    }
    const auto n = static_cast<std::int64_t>(chunk.pcm16.size() / 2);
    const std::int64_t s = std::max<std::int64_t>(framesWritten_ - p, 0);
    // Wholly inside what the file holds already.
    if (s >= n) return {};
    std::vector<std::int16_t> samples(static_cast<std::size_t>(n - s));
    std::memcpy(samples.data(), chunk.pcm16.data() + s * 2, samples.size() * 2);
    if (auto written = output_->write(samples.data(), n - s); !written) return written;
    framesWritten_ += n - s;
    return {};
}

::sivo::Result<void> MeetingPCMWriter::writeZeros(std::int64_t count) {
    static const std::vector<std::int16_t> zeros(silenceBlockFrames, 0);
    while (count > 0) {
        const std::int64_t block = std::min(count, silenceBlockFrames);
        if (auto written = output_->write(zeros.data(), block); !written) return written;
        framesWritten_ += block;
        count -= block;
    }
    return {};
}

MeetingPCMWriter::Result MeetingPCMWriter::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
    }
    // The queue is serial: every write queued before this block has finished.
    queue_.sync([this] {
        if (output_) output_->close();
        output_.reset();
    });
    std::lock_guard<std::mutex> guard(lock_);
    return Result{framesWritten_, droppedChunks_};
}

}  // namespace sivo
