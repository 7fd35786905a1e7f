#include "core/transform/WAVEncoder.h"

#include <cstring>

namespace sivo {
namespace {

Error outOfRange() { return Error{"audio", 1, "录音格式或长度超出 WAV 文件的范围"}; }

class HeaderWriter {
public:
    explicit HeaderWriter(std::array<std::uint8_t, WAVEncoder::headerByteCount>& bytes) : bytes_(bytes) {}
    void text(const char (&fourCC)[5]) {
        std::memcpy(bytes_.data() + at_, fourCC, 4);
        at_ += 4;
    }
    void u16(std::uint16_t v) {
        bytes_[at_++] = static_cast<std::uint8_t>(v);
        bytes_[at_++] = static_cast<std::uint8_t>(v >> 8);
    }
    void u32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) bytes_[at_++] = static_cast<std::uint8_t>(v >> shift);
    }

private:
    std::array<std::uint8_t, WAVEncoder::headerByteCount>& bytes_;
    std::size_t at_ = 0;
};

}  // namespace

Result<std::array<std::uint8_t, WAVEncoder::headerByteCount>> WAVEncoder::header(std::uint64_t pcmByteCount,
                                                                                 AudioFormat format) {
    if (format.channels < 0 || format.channels > maxChannels) return outOfRange();
    if (format.sampleRate < 0 || format.sampleRate > 0xFFFFFFFFll) return outOfRange();
    if (pcmByteCount > maxPCMByteCount) return outOfRange();
    const auto blockAlign = static_cast<std::uint16_t>(format.channels * 16 / 8);
    // At most 2^32 × 8190, far inside 64 bits.
    const std::uint64_t byteRate = static_cast<std::uint64_t>(format.sampleRate) * blockAlign;
    if (byteRate > 0xFFFFFFFFull) return outOfRange();

    std::array<std::uint8_t, headerByteCount> bytes{};
    HeaderWriter w(bytes);
    w.text("RIFF");
    w.u32(static_cast<std::uint32_t>(36 + pcmByteCount));
    w.text("WAVE");
    w.text("fmt ");
    w.u32(16);
    w.u16(1);
    w.u16(static_cast<std::uint16_t>(format.channels));
    w.u32(static_cast<std::uint32_t>(format.sampleRate));
    w.u32(static_cast<std::uint32_t>(byteRate));
    w.u16(blockAlign);
    w.u16(16);
    w.text("data");
    w.u32(static_cast<std::uint32_t>(pcmByteCount));
    return bytes;
}

Result<std::vector<std::uint8_t>> WAVEncoder::encode(std::span<const std::uint8_t> pcm16, AudioFormat format) {
    auto head = header(pcm16.size(), format);
    if (!head) return head.error();
    std::vector<std::uint8_t> wav;
    wav.reserve(headerByteCount + pcm16.size());
    wav.insert(wav.end(), head->begin(), head->end());
    wav.insert(wav.end(), pcm16.begin(), pcm16.end());
    return wav;
}

}  // namespace sivo
