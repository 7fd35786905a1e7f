#include "platform/audio/AudioFile.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/base/RegularFile.h"

namespace sivo {

struct AudioFile::Handle {
    SNDFILE* file = nullptr;
    std::filesystem::path path;
    ~Handle() {
        if (file) sf_close(file);
    }
};

namespace {

Error fileError(const std::filesystem::path& path, const std::string& what, SNDFILE* file = nullptr) {
    return Error{"audio", 1, what + "（" + path.filename().string() + "）：" + sf_strerror(file)};
}

std::string lowerExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::optional<int> containerFor(const std::filesystem::path& path) {
    const std::string extension = lowerExtension(path);
    if (extension == ".caf") return SF_FORMAT_CAF;
    if (extension == ".wav") return SF_FORMAT_WAV;
    if (extension == ".aif" || extension == ".aiff") return SF_FORMAT_AIFF;
    return std::nullopt;
}

}  // namespace

AudioFile::AudioFile(std::unique_ptr<Handle> handle, int sampleRate, int channels, std::int64_t length)
    : handle_(std::move(handle)), sampleRate_(sampleRate), channels_(channels), length_(length) {}
AudioFile::AudioFile(AudioFile&&) noexcept = default;
AudioFile& AudioFile::operator=(AudioFile&&) noexcept = default;
AudioFile::~AudioFile() = default;

Result<AudioFile> AudioFile::openForReading(const std::filesystem::path& path) {
    SF_INFO info{};
    auto handle = std::make_unique<Handle>();
    handle->path = path;
    // Opened without blocking and only as a regular file: a FIFO never hangs a read.
    const int fd = RegularFile::open(path);
    if (fd < 0) return fileError(path, "无法读取音频文件");
    handle->file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!handle->file) return fileError(path, "无法读取音频文件");
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0) {
        return Error{"audio", 2, "音频文件格式无效（" + path.filename().string() + "）"};
    }
    return AudioFile(std::move(handle), info.samplerate, info.channels, info.frames);
}

Result<AudioFile> AudioFile::createForWriting(const std::filesystem::path& path, WriteSettings settings,
                                              const std::filesystem::path& containerOf) {
    auto container = containerFor(containerOf.empty() ? path : containerOf);
    if (!container) return Error{"audio", 3, "不支持的音频文件类型（" + path.filename().string() + "）"};
    if (settings.sampleRate <= 0 || settings.channels <= 0) {
        return Error{"audio", 2, "音频格式无效（" + path.filename().string() + "）"};
    }
    SF_INFO info{};
    info.samplerate = settings.sampleRate;
    info.channels = settings.channels;
    // Only this program reads these files; little-endian saves the swaps.
    info.format = *container | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    if (!sf_format_check(&info)) return Error{"audio", 2, "音频格式无效（" + path.filename().string() + "）"};
    auto handle = std::make_unique<Handle>();
    handle->path = path;
    handle->file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!handle->file) return fileError(path, "无法创建音频文件");
    if (settings.keepHeaderCurrent) sf_command(handle->file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return AudioFile(std::move(handle), settings.sampleRate, settings.channels, 0);
}

Result<std::int64_t> AudioFile::read(std::int16_t* into, std::int64_t frames) {
    if (!handle_ || !handle_->file) return Error{"audio", 4, "音频文件已关闭"};
    if (frames <= 0 || position_ >= length_) return std::int64_t{0};
    sf_count_t got = sf_readf_short(handle_->file, into, frames);
    if (got < 0 || (got == 0 && sf_error(handle_->file) != SF_ERR_NO_ERROR)) {
        return fileError(handle_->path, "读取音频失败", handle_->file);
    }
    position_ += got;
    return static_cast<std::int64_t>(got);
}

Result<void> AudioFile::write(const std::int16_t* samples, std::int64_t frames) {
    if (!handle_ || !handle_->file) return Error{"audio", 4, "音频文件已关闭"};
    if (frames <= 0) return {};
    sf_count_t put = sf_writef_short(handle_->file, samples, frames);
    if (put != frames) return fileError(handle_->path, "写入音频失败", handle_->file);
    position_ += put;
    length_ = std::max(length_, position_);
    return {};
}

Result<void> AudioFile::close() {
    if (!handle_ || !handle_->file) return Error{"audio", 4, "音频文件已关闭"};
    int status = sf_close(std::exchange(handle_->file, nullptr));
    if (status != 0) return Error{"audio", 1, "关闭音频文件失败（" + handle_->path.filename().string() + "）"};
    return {};
}

}  // namespace sivo
