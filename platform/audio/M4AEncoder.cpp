#include "platform/audio/M4AEncoder.h"

#include "platform/audio/AudioFileDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <array>
#include <string>
#include <vector>

namespace sivo {
namespace {

constexpr int kReadFrames = 4096;
constexpr std::array<int, 12> kAACRates = {96000, 88200, 64000, 48000, 44100, 32000,
                                           24000, 22050, 16000, 12000, 11025, 8000};

std::string describe(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

Error encodeError(const std::filesystem::path& target, const std::string& what, int status) {
    return Error{"audio", 20, what + "（" + target.filename().string() + "）：" + describe(status)};
}

// Owns everything of one encode; frees it in reverse order.
struct Encode {
    AVFormatContext* output = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* converter = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVStream* stream = nullptr;
    bool headerWritten = false;
    std::int64_t nextPts = 0;
    std::int64_t packetsWritten = 0;

    ~Encode() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        if (fifo) av_audio_fifo_free(fifo);
        swr_free(&converter);
        avcodec_free_context(&codec);
        if (output) {
            if (output->pb) avio_closep(&output->pb);
            avformat_free_context(output);
        }
    }

    // Takes every packet the encoder has ready and writes it.
    int drainPackets() {
        for (;;) {
            int status = avcodec_receive_packet(codec, packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return 0;
            if (status < 0) return status;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            status = av_interleaved_write_frame(output, packet);
            if (status < 0) return status;
            ++packetsWritten;
        }
    }

    // Sends `count` frames from the FIFO to the encoder.
    int sendFromFifo(int count) {
        av_frame_unref(frame);
        frame->nb_samples = count;
        frame->format = codec->sample_fmt;
        frame->sample_rate = codec->sample_rate;
        int status = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        if (status >= 0) status = av_frame_get_buffer(frame, 0);
        if (status < 0) return status;
        if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), count) != count) return AVERROR_BUG;
        frame->pts = nextPts;
        nextPts += count;
        status = avcodec_send_frame(codec, frame);
        if (status < 0) return status;
        return drainPackets();
    }
};

int chooseRate(int sourceRate) {
    for (int rate : kAACRates) {
        if (rate == sourceRate) return rate;
    }
    return 48000;
}

}  // namespace

Result<void> M4AEncoder::encode(const std::filesystem::path& source, const std::filesystem::path& target) {
    AudioFileDecoder::quietFFmpeg();
    auto decoder = AudioFileDecoder::open(source);
    if (!decoder) return decoder.error();
    const int sourceRate = decoder->sampleRate();
    const int sourceChannels = decoder->channels();

    Encode e;
    // "ipod" is FFmpeg's name for the M4A flavour of MPEG-4; the target's own name
    // (often a temporary one) plays no part in choosing it.
    int status = avformat_alloc_output_context2(&e.output, nullptr, "ipod", target.c_str());
    if (status < 0 || !e.output) return encodeError(target, "无法创建 M4A 文件", status);
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return encodeError(target, "没有 AAC 编码器", AVERROR_ENCODER_NOT_FOUND);
    e.codec = avcodec_alloc_context3(aac);
    if (!e.codec) return encodeError(target, "内存不足", AVERROR(ENOMEM));
    const int channels = sourceChannels >= 2 ? 2 : 1;
    av_channel_layout_default(&e.codec->ch_layout, channels);
    e.codec->sample_rate = chooseRate(sourceRate);
    e.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e.codec->bit_rate = channels == 1 ? 96000 : 160000;
    e.codec->time_base = AVRational{1, e.codec->sample_rate};
    if (e.output->oformat->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    status = avcodec_open2(e.codec, aac, nullptr);
    if (status < 0) return encodeError(target, "无法打开 AAC 编码器", status);

    e.stream = avformat_new_stream(e.output, nullptr);
    if (!e.stream) return encodeError(target, "内存不足", AVERROR(ENOMEM));
    e.stream->time_base = e.codec->time_base;
    status = avcodec_parameters_from_context(e.stream->codecpar, e.codec);
    if (status < 0) return encodeError(target, "无法创建 M4A 文件", status);

    AVChannelLayout sourceLayout{};
    av_channel_layout_default(&sourceLayout, sourceChannels);
    status = swr_alloc_set_opts2(&e.converter, &e.codec->ch_layout, e.codec->sample_fmt, e.codec->sample_rate,
                                 &sourceLayout, AV_SAMPLE_FMT_FLT, sourceRate, 0, nullptr);
    av_channel_layout_uninit(&sourceLayout);
    if (status >= 0) status = swr_init(e.converter);
    if (status < 0) return encodeError(target, "无法创建格式转换器", status);

    const int frameSize = e.codec->frame_size > 0 ? e.codec->frame_size : 1024;
    e.fifo = av_audio_fifo_alloc(e.codec->sample_fmt, channels, frameSize * 4);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.fifo || !e.frame || !e.packet) return encodeError(target, "内存不足", AVERROR(ENOMEM));

    status = avio_open(&e.output->pb, target.c_str(), AVIO_FLAG_WRITE);
    if (status < 0) return encodeError(target, "无法创建 M4A 文件", status);
    status = avformat_write_header(e.output, nullptr);
    if (status < 0) return encodeError(target, "无法写入 M4A 文件", status);
    e.headerWritten = true;

    std::vector<float> input(static_cast<std::size_t>(kReadFrames) * sourceChannels);
    // Converted planes before they enter the FIFO; room for a resampled block.
    const int convertedCapacity =
        static_cast<int>(av_rescale_rnd(kReadFrames, e.codec->sample_rate, sourceRate, AV_ROUND_UP)) + 64;
    uint8_t** planes = nullptr;
    status = av_samples_alloc_array_and_samples(&planes, nullptr, channels, convertedCapacity, e.codec->sample_fmt, 0);
    if (status < 0) return encodeError(target, "内存不足", status);
    struct PlanesGuard {
        uint8_t**& planes;
        ~PlanesGuard() {
            if (planes) av_freep(&planes[0]);
            av_freep(&planes);
        }
    } planesGuard{planes};

    std::int64_t framesIn = 0;
    for (bool flushing = false;;) {
        int converted = 0;
        if (!flushing) {
            auto got = decoder->read(input.data(), kReadFrames);
            if (!got) return got.error();
            if (*got == 0) {
                flushing = true;
            } else {
                framesIn += *got;
                const auto* in = reinterpret_cast<const uint8_t*>(input.data());
                converted = swr_convert(e.converter, planes, convertedCapacity, &in, static_cast<int>(*got));
            }
        }
        if (flushing) converted = swr_convert(e.converter, planes, convertedCapacity, nullptr, 0);
        if (converted < 0) return encodeError(target, "音频格式转换失败", converted);
        if (converted > 0 && av_audio_fifo_write(e.fifo, reinterpret_cast<void**>(planes), converted) < converted) {
            return encodeError(target, "内存不足", AVERROR(ENOMEM));
        }
        while (av_audio_fifo_size(e.fifo) >= frameSize) {
            status = e.sendFromFifo(frameSize);
            if (status < 0) return encodeError(target, "AAC 编码失败", status);
        }
        if (flushing && converted == 0) break;
    }
    // The last, short frame; AAC takes it as it is.
    if (int rest = av_audio_fifo_size(e.fifo); rest > 0) {
        status = e.sendFromFifo(rest);
        if (status < 0) return encodeError(target, "AAC 编码失败", status);
    }
    status = avcodec_send_frame(e.codec, nullptr);
    if (status >= 0) status = e.drainPackets();
    if (status < 0) return encodeError(target, "AAC 编码失败", status);

    // FFmpeg would write a well-formed file with no audio in it.
    if (framesIn == 0 || e.packetsWritten == 0) {
        return Error{"audio", 21, "没有可编码的音频（" + source.filename().string() + "）"};
    }
    status = av_write_trailer(e.output);
    if (status < 0) return encodeError(target, "无法写入 M4A 文件", status);
    status = avio_closep(&e.output->pb);
    if (status < 0) return encodeError(target, "无法写入 M4A 文件", status);
    return {};
}

}  // namespace sivo
