#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/audio/AudioSource.h"

typedef struct sf_private_tag SNDFILE;

namespace sivo {

// A sound file (WAV, or anything libsndfile reads) played as the microphone:
// paced like a device, or as fast as the reader takes it. The stream ends with
// the file.
class WAVFileAudioSource final : public AudioSource {
public:
    WAVFileAudioSource(std::filesystem::path path, bool fast) : path_(std::move(path)), fast_(fast) {}
    ~WAVFileAudioSource() override;

    Result<CaptureFormat> open() override;
    Result<void> start(FrameSink& sink) override;
    void stop() override;

    static constexpr std::size_t blockFrames = 1024;

private:
    void run(FrameSink& sink);

    std::filesystem::path path_;
    bool fast_;
    SNDFILE* file_ = nullptr;
    CaptureFormat format_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

}  // namespace sivo
