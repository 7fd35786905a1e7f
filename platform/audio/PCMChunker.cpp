#include "platform/audio/PCMChunker.h"

#include <climits>
#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace sivo {
namespace {

constexpr int kMaxChannels = 64;

bool isWholeRate(double rate) {
    return std::isfinite(rate) && rate >= 1 && rate <= 1'000'000 && rate == std::floor(rate);
}

}  // namespace

std::unique_ptr<PCMChunker> PCMChunker::make(const CaptureFormat& from, double sampleRate) {
    if (!isWholeRate(from.sampleRate) || !isWholeRate(sampleRate)) return nullptr;
    if (from.channels < 1 || from.channels > kMaxChannels) return nullptr;

    AVChannelLayout inLayout{};
    AVChannelLayout outLayout{};
    av_channel_layout_default(&inLayout, from.channels);
    av_channel_layout_default(&outLayout, 1);
    SwrContext* converter = nullptr;
    const AVSampleFormat inFormat = from.sampleType == SampleType::int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
    int status = swr_alloc_set_opts2(&converter, &outLayout, AV_SAMPLE_FMT_S16, static_cast<int>(sampleRate), &inLayout,
                                     inFormat, static_cast<int>(from.sampleRate), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (status < 0 || !converter) {
        swr_free(&converter);
        return nullptr;
    }
    // The plain average of the channels: a voice in one channel of two comes out
    // at half its level, never clipped.
    if (from.channels > 1) {
        std::vector<double> matrix(static_cast<std::size_t>(from.channels), 1.0 / from.channels);
        if (swr_set_matrix(converter, matrix.data(), from.channels) < 0) {
            swr_free(&converter);
            return nullptr;
        }
    }
    if (swr_init(converter) < 0) {
        swr_free(&converter);
        return nullptr;
    }
    return std::unique_ptr<PCMChunker>(
        new PCMChunker(converter, from, CaptureFormat{sampleRate, 1, SampleType::int16}));
}

PCMChunker::PCMChunker(SwrContext* converter, CaptureFormat source, CaptureFormat output)
    : converter_(converter), source_(source), output_(output), ratio_(output.sampleRate / source.sampleRate) {}

PCMChunker::~PCMChunker() { swr_free(&converter_); }

std::size_t PCMChunker::outputCapacity(std::size_t frames) const {
    return static_cast<std::size_t>(std::floor(static_cast<double>(frames) * ratio_)) + 16;
}

std::optional<std::vector<std::uint8_t>> PCMChunker::chunk(const PCMBuffer& buffer) {
    if (!buffer.data || buffer.frameLength == 0 || !(buffer.format == source_)) return std::nullopt;
    const std::size_t capacity = outputCapacity(buffer.frameLength);
    if (buffer.frameLength > INT_MAX || capacity > INT_MAX) return std::nullopt;
    std::vector<std::uint8_t> out(capacity * 2);
    std::uint8_t* outPlanes[1] = {out.data()};
    const std::uint8_t* inPlanes[1] = {static_cast<const std::uint8_t*>(buffer.data)};
    // No flush: what the filter holds back stays for the next buffer.
    const int frames =
        swr_convert(converter_, outPlanes, static_cast<int>(capacity), inPlanes, static_cast<int>(buffer.frameLength));
    if (frames <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(frames) * 2);
    return out;
}

}  // namespace sivo
