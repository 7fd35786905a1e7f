#include "shell/meeting/MeetingAudioFiles.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioFileDecoder.h"
#include "platform/audio/M4AEncoder.h"
#include "platform/audio/PCMChunker.h"
#include "platform/base/RegularFile.h"
#include "platform/base/TemporarySibling.h"

namespace sivo {
namespace {

constexpr std::size_t kHashBlock = 1 << 20;
constexpr std::int64_t kDecodeFrames = 4096;

Error fileWriteUnknown(const std::filesystem::path& file) {
    return Error{"NSCocoaErrorDomain", 512, "未能写入文件“" + file.filename().string() + "”。"};
}

Error fileReadCorruptFile(const std::filesystem::path& file) {
    return Error{"NSCocoaErrorDomain", 259, "未能打开文件“" + file.filename().string() + "”，因为它的格式不正确。"};
}

// One block of 16-bit mono bytes; an odd last byte is left out.
Result<void> writePCM16(const std::vector<std::uint8_t>& bytes, AudioFile& file) {
    if (bytes.size() < 2) return {};
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return file.write(samples.data(), static_cast<std::int64_t>(samples.size()));
}

Error posixError(const std::filesystem::path& file, int number) {
    return Error{"NSPOSIXErrorDomain", number, "无法读取“" + file.filename().string() + "”：" + std::strerror(number)};
}

}  // namespace

Result<void> MeetingAudioFiles::encodeM4A(const std::filesystem::path& from, const std::filesystem::path& to) {
    TemporarySibling staged(to);
    if (auto encoded = M4AEncoder::encode(from, staged.path()); !encoded) return encoded.error();
    std::error_code error;
    const auto size = std::filesystem::file_size(staged.path(), error);
    if (error) return posixError(to, error.value());
    if (size == 0) return fileWriteUnknown(to);
    if (auto failed = staged.commit())
        return Error{"NSCocoaErrorDomain", 512, "未能写入文件“" + to.filename().string() + "”：" + failed.message()};
    return {};
}

Result<void> MeetingAudioFiles::decodePCM(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto source = AudioFileDecoder::open(from);
    if (!source) return source.error();
    const CaptureFormat sourceFormat{double(source->sampleRate()), source->channels(), SampleType::float32};
    auto chunker = PCMChunker::make(sourceFormat, sampleRate);
    if (!chunker) return fileReadCorruptFile(from);

    TemporarySibling staged(to);
    auto target = AudioFile::createForWriting(staged.path(), {sampleRate, 1, false}, to);
    if (!target) return target.error();
    std::vector<float> block(static_cast<std::size_t>(kDecodeFrames) * sourceFormat.channels);
    for (;;) {
        auto got = source->read(block.data(), kDecodeFrames);
        if (!got) return got.error();
        if (*got == 0) break;
        auto converted = chunker->chunk(PCMBuffer{sourceFormat, block.data(), static_cast<std::size_t>(*got), {}});
        if (!converted) continue;
        if (auto written = writePCM16(*converted, *target); !written) return written.error();
    }
    if (auto closed = target->close(); !closed) return closed.error();
    if (auto failed = staged.commit()) {
        return Error{"NSCocoaErrorDomain", 512, "未能写入文件“" + to.filename().string() + "”：" + failed.message()};
    }
    return {};
}

Result<std::string> MeetingAudioFiles::sha256(const std::filesystem::path& file) {
    // The bytes hashed are those uploaded: a regular file, not through a link.
    int fd = RegularFile::open(file, false);
    if (fd < 0) return posixError(file, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return Error{"meeting", 5, "SHA-256 无法计算"};
    }
    std::vector<unsigned char> block(kHashBlock);
    for (;;) {
        ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return posixError(file, errno);
        }
        if (got == 0) break;
        if (EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(got)) != 1) {
            return Error{"meeting", 5, "SHA-256 无法计算"};
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return Error{"meeting", 5, "SHA-256 无法计算"};
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0x0f]);
    }
    return text;
}

Result<MeetingStem> MeetingAudioFiles::stem(MeetingAudioSource source, const std::filesystem::path& url) {
    std::error_code error;
    const auto size = std::filesystem::file_size(url, error);
    if (error) return posixError(url, error.value());
    auto digest = sha256(url);
    if (!digest) return digest.error();
    return MeetingStem{source, std::string(permanentFileName(source)), sampleRate,
                       1,      static_cast<std::int64_t>(size),        *digest};
}

}  // namespace sivo
