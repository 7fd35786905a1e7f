#include "platform/audio/AudioFileDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <unistd.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/RegularFile.h"

namespace sivo {

struct AudioFileDecoder::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int sampleRate = 0;
    int channels = 0;
    std::int64_t announcedLength = 0;
    // Converted samples not yet handed out.
    std::vector<float> pending;
    std::size_t pendingOffset = 0;  // in samples
    bool inputDone = false;
    bool drained = false;
    std::filesystem::path path;

    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

namespace {

std::string describe(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

Error decodeError(const std::filesystem::path& path, const std::string& what, int status) {
    return Error{"audio", 10, what + "（" + path.filename().string() + "）：" + describe(status)};
}

}  // namespace

void AudioFileDecoder::quietFFmpeg() {
    // Failures reach the caller as errors; FFmpeg's own notes (a duration
    // estimated, a file name it does not expect) are no business of the user's.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

AudioFileDecoder::AudioFileDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioFileDecoder::AudioFileDecoder(AudioFileDecoder&&) noexcept = default;
AudioFileDecoder& AudioFileDecoder::operator=(AudioFileDecoder&&) noexcept = default;
AudioFileDecoder::~AudioFileDecoder() = default;

int AudioFileDecoder::sampleRate() const { return state_->sampleRate; }
int AudioFileDecoder::channels() const { return state_->channels; }
std::int64_t AudioFileDecoder::announcedLength() const { return state_->announcedLength; }

Result<AudioFileDecoder> AudioFileDecoder::open(const std::filesystem::path& path) {
    quietFFmpeg();
    auto state = std::make_unique<State>();
    state->path = path;
    // The file is opened here, without blocking and as a regular file only, and
    // the decoder reads that same file through its descriptor: a FIFO or device in
    // its place never holds the caller.
    const int fd = RegularFile::open(path);
    if (fd < 0) return decodeError(path, "无法打开音频文件", AVERROR(errno));
    const std::string opened = "/proc/self/fd/" + std::to_string(fd);
    int status = avformat_open_input(&state->format, opened.c_str(), nullptr, nullptr);
    ::close(fd);
    if (status < 0) return decodeError(path, "无法打开音频文件", status);
    status = avformat_find_stream_info(state->format, nullptr);
    if (status < 0) return decodeError(path, "无法读取音频信息", status);
    const AVCodec* decoder = nullptr;
    status = av_find_best_stream(state->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (status < 0 || !decoder)
        return decodeError(path, "文件中没有音频", status < 0 ? status : AVERROR_DECODER_NOT_FOUND);
    state->stream = status;
    AVStream* stream = state->format->streams[state->stream];

    state->codec = avcodec_alloc_context3(decoder);
    if (!state->codec) return decodeError(path, "无法创建解码器", AVERROR(ENOMEM));
    status = avcodec_parameters_to_context(state->codec, stream->codecpar);
    if (status >= 0) status = avcodec_open2(state->codec, decoder, nullptr);
    if (status < 0) return decodeError(path, "无法打开解码器", status);
    if (state->codec->sample_rate <= 0 || state->codec->ch_layout.nb_channels <= 0) {
        return decodeError(path, "音频格式无效", AVERROR_INVALIDDATA);
    }
    state->sampleRate = state->codec->sample_rate;
    state->channels = state->codec->ch_layout.nb_channels;
    if (stream->duration > 0) {
        state->announcedLength = av_rescale_q(stream->duration, stream->time_base, AVRational{1, state->sampleRate});
    } else if (state->format->duration > 0) {
        state->announcedLength = av_rescale(state->format->duration, state->sampleRate, AV_TIME_BASE);
    }

    // Whatever the codec decodes to, hand out interleaved floats, same rate and layout.
    status = swr_alloc_set_opts2(&state->resampler, &state->codec->ch_layout, AV_SAMPLE_FMT_FLT, state->sampleRate,
                                 &state->codec->ch_layout, state->codec->sample_fmt, state->sampleRate, 0, nullptr);
    if (status >= 0) status = swr_init(state->resampler);
    if (status < 0) return decodeError(path, "无法创建格式转换器", status);

    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    if (!state->packet || !state->frame) return decodeError(path, "内存不足", AVERROR(ENOMEM));
    return AudioFileDecoder(std::move(state));
}

Result<std::int64_t> AudioFileDecoder::read(float* into, std::int64_t frames) {
    State& s = *state_;
    const std::size_t channels = static_cast<std::size_t>(s.channels);
    std::int64_t delivered = 0;
    while (delivered < frames) {
        // Hand out what is converted already.
        const std::size_t available = (s.pending.size() - s.pendingOffset) / channels;
        if (available > 0) {
            const std::size_t take = std::min<std::size_t>(available, static_cast<std::size_t>(frames - delivered));
            std::memcpy(into + delivered * channels, s.pending.data() + s.pendingOffset,
                        take * channels * sizeof(float));
            s.pendingOffset += take * channels;
            delivered += static_cast<std::int64_t>(take);
            continue;
        }
        s.pending.clear();
        s.pendingOffset = 0;
        if (s.drained) break;

        int status = avcodec_receive_frame(s.codec, s.frame);
        if (status == 0) {
            const int count = s.frame->nb_samples;
            s.pending.resize(static_cast<std::size_t>(count) * channels);
            auto* out = reinterpret_cast<std::uint8_t*>(s.pending.data());
            int converted =
                swr_convert(s.resampler, &out, count, const_cast<const std::uint8_t**>(s.frame->extended_data), count);
            av_frame_unref(s.frame);
            if (converted < 0) return decodeError(s.path, "音频格式转换失败", converted);
            s.pending.resize(static_cast<std::size_t>(converted) * channels);
            continue;
        }
        if (status == AVERROR_EOF) {
            s.drained = true;
            continue;
        }
        if (status != AVERROR(EAGAIN)) return decodeError(s.path, "音频解码失败", status);

        // The decoder wants more input.
        if (s.inputDone) {
            s.drained = true;
            continue;
        }
        status = av_read_frame(s.format, s.packet);
        if (status == AVERROR_EOF) {
            s.inputDone = true;
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        if (status < 0) return decodeError(s.path, "读取音频失败", status);
        if (s.packet->stream_index == s.stream) {
            status = avcodec_send_packet(s.codec, s.packet);
            av_packet_unref(s.packet);
            // A damaged packet is skipped, as players do; anything else is fatal.
            if (status < 0 && status != AVERROR_INVALIDDATA) return decodeError(s.path, "音频解码失败", status);
        } else {
            av_packet_unref(s.packet);
        }
    }
    return delivered;
}

}  // namespace sivo
