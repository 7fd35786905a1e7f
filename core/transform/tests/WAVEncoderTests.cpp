#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/transform/WAVEncoder.h"

namespace sivo {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t u32At(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t u16At(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

TEST(WAVEncoder, EmptyMonoClipIsExactlyTheCanonicalHeader) {
    const auto wav = WAVEncoder::encode({}, AudioFormat::pcm16kMono);
    ASSERT_TRUE(wav.ok());
    const Bytes expected{
        'R',  'I',  'F', 'F', 36,   0,    0,   0,    // size: 36 + 0
        'W',  'A',  'V', 'E', 'f',  'm',  't', ' ',  //
        16,   0,    0,   0,   1,    0,    1,   0,    // format chunk length, PCM, one channel
        0x80, 0x3E, 0,   0,   0x00, 0x7D, 0,   0,    // 16000 Hz, 32000 bytes a second
        2,    0,    16,  0,   'd',  'a',  't', 'a',  // block alignment, bits per sample
        0,    0,    0,   0,                          // no PCM bytes
    };
    EXPECT_EQ(*wav, expected);
    EXPECT_EQ(WAVEncoder::headerByteCount, 44u);
}

TEST(WAVEncoder, FieldsForOtherFormatsAndLengths) {
    struct Case {
        AudioFormat format;
        std::size_t pcmBytes;
        std::uint32_t byteRate;
        std::uint16_t blockAlign;
    };
    const std::vector<Case> cases{
        {AudioFormat::pcm16kMono, 32000, 32000, 2},  // one second
        {{48000, 2}, 19, 48000 * 2 * 2, 4},          // stereo, an odd byte count written as is
        {{44100, 1}, 1, 88200, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.sampleRate);
        Bytes pcm(c.pcmBytes);
        for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const auto wav = WAVEncoder::encode(pcm, c.format);
        ASSERT_TRUE(wav.ok());
        ASSERT_EQ(wav->size(), 44 + c.pcmBytes);
        EXPECT_EQ(u32At(*wav, 4), 36 + c.pcmBytes);
        EXPECT_EQ(u16At(*wav, 20), 1);
        EXPECT_EQ(u16At(*wav, 22), c.format.channels);
        EXPECT_EQ(u32At(*wav, 24), c.format.sampleRate);
        EXPECT_EQ(u32At(*wav, 28), c.byteRate);
        EXPECT_EQ(u16At(*wav, 32), c.blockAlign);
        EXPECT_EQ(u16At(*wav, 34), 16);
        EXPECT_EQ(u32At(*wav, 40), c.pcmBytes);
        EXPECT_EQ(Bytes(wav->begin() + 44, wav->end()), pcm);
    }
}

TEST(WAVEncoder, RefusesFieldsThatWouldWrap) {
    constexpr std::uint64_t maxPCM = 4'294'967'259ull;
    struct Case {
        const char* name;
        std::uint64_t pcmBytes;
        AudioFormat format;
        bool ok;
    };
    const std::vector<Case> cases{
        {"largest PCM length", maxPCM, AudioFormat::pcm16kMono, true},
        {"one byte more: 36 + n past 32 bits", maxPCM + 1, AudioFormat::pcm16kMono, false},
        {"a length past 64-bit signed", std::numeric_limits<std::uint64_t>::max(), AudioFormat::pcm16kMono, false},
        {"most channels", 0, {1, 4095}, true},
        {"channels × 16 past 16 bits", 0, {1, 4096}, false},
        {"negative channels", 0, {16000, -1}, false},
        {"negative rate", 0, {-16000, 1}, false},
        {"largest rate, mono: byte rate past 32 bits", 0, {4'294'967'295, 1}, false},
        {"largest rate with no channels", 0, {4'294'967'295, 0}, true},
        {"rate past 32 bits", 0, {4'294'967'296, 0}, false},
        {"largest byte rate", 0, {2'147'483'647, 1}, true},
        {"byte rate one block past 32 bits", 0, {2'147'483'648, 1}, false},
        {"rate and channels past 64 bits", 0, {std::numeric_limits<std::int64_t>::max(), 4095}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = WAVEncoder::header(c.pcmBytes, c.format);
        EXPECT_EQ(header.ok(), c.ok);
        if (!header.ok()) {
            EXPECT_FALSE(header.error().message.empty());
        }
    }
    const auto largest = WAVEncoder::header(maxPCM, AudioFormat::pcm16kMono);
    ASSERT_TRUE(largest.ok());
    const Bytes bytes(largest->begin(), largest->end());
    EXPECT_EQ(u32At(bytes, 4), 0xFFFFFFFFu);
    EXPECT_EQ(u32At(bytes, 40), maxPCM);
    EXPECT_FALSE(WAVEncoder::encode(std::vector<std::uint8_t>(4), {16000, 5000}).ok());
}

}  // namespace
}  // namespace sivo
