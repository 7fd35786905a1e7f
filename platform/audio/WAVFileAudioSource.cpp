#include "platform/audio/WAVFileAudioSource.h"

#include <sndfile.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/audio/HostTime.h"
#include "platform/base/RegularFile.h"

namespace sivo {

WAVFileAudioSource::~WAVFileAudioSource() {
    stop();
    if (file_) sf_close(file_);
}

Result<CaptureFormat> WAVFileAudioSource::open() {
    if (file_) {
        sf_close(file_);
        file_ = nullptr;
    }
    SF_INFO info{};
    // A regular file only, opened without blocking: a FIFO has no end to read to.
    const int fd = RegularFile::open(path_);
    if (fd < 0) return Error{"audio", 2, "无法打开音频文件 " + path_.string() + "：" + std::strerror(errno)};
    file_ = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file_) return Error{"audio", 2, "无法打开音频文件 " + path_.string() + "：" + sf_strerror(nullptr)};
    // Samples are read as float whatever the file stores.
    format_ = CaptureFormat{static_cast<double>(info.samplerate), info.channels, SampleType::float32};
    return format_;
}

Result<void> WAVFileAudioSource::start(FrameSink& sink) {
    stop();
    if (!file_) return Error{"audio", 2, "音频文件未打开：" + path_.string()};
    if (format_.channels < 1 || !(format_.sampleRate > 0))
        return Error{"audio", 2, "音频文件格式不可用：" + path_.string()};
    sf_seek(file_, 0, SEEK_SET);
    stopping_ = false;
    thread_ = std::thread([this, &sink] { run(sink); });
    return {};
}

void WAVFileAudioSource::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void WAVFileAudioSource::run(FrameSink& sink) {
    const std::size_t channels = static_cast<std::size_t>(format_.channels);
    std::vector<float> block(blockFrames * channels);
    const std::uint64_t startTime = HostTime::now();
    std::uint64_t frame = 0;
    while (!stopping_.load(std::memory_order_relaxed)) {
        const sf_count_t got = sf_readf_float(file_, block.data(), static_cast<sf_count_t>(blockFrames));
        if (got <= 0) break;
        const std::size_t n = static_cast<std::size_t>(got);
        const std::uint64_t blockTime = startTime + HostTime::ticksForFrames(frame, format_.sampleRate);
        if (!fast_) {
            const std::uint64_t due = startTime + HostTime::ticksForFrames(frame + n, format_.sampleRate);
            timespec ts{static_cast<time_t>(due / HostTime::ticksPerSecond),
                        static_cast<long>(due % HostTime::ticksPerSecond)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            }
            if (stopping_.load(std::memory_order_relaxed)) break;
            sink.write(block.data(), n, blockTime);
        } else {
            std::size_t written = 0;
            while (written < n && !stopping_.load(std::memory_order_relaxed)) {
                written += sink.write(block.data() + written * channels, n - written,
                                      blockTime + HostTime::ticksForFrames(written, format_.sampleRate));
                if (written < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        frame += n;
    }
    if (!stopping_.load(std::memory_order_relaxed)) sink.finish();
}

}  // namespace sivo
