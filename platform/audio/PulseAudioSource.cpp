#include "platform/audio/PulseAudioSource.h"

#include <pulse/pulseaudio.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/audio/AudioCapture.h"
#include "platform/audio/HostTime.h"
#include "platform/base/SystemLog.h"

namespace sivo {
namespace {

Error streamError(pa_context* context, const std::string& what) {
    return Error{"audio", 3,
                 "PulseAudio " + what + "：" + pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN)};
}

// The user is shown the missing-microphone text; why the server was out of reach
// (none running, or its own error text) goes to the log, once per process.
Error unreachable(pa_context* context, const char* what) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        std::string line = std::string("Sivo audio: ") + what;
        if (context) {
            const int error = pa_context_errno(context);
            const bool noServer = error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_INVALIDSERVER;
            line += noServer ? std::string(": no PulseAudio server (") + pa_strerror(error) + ")"
                             : std::string(": ") + pa_strerror(error);
        }
        SystemLog::write(line);
    }
    return AudioCapture::noMicrophone();
}

// Waits on the threaded loop (its lock held) until `ready` holds or time runs out.
template <class Ready>
bool waitFor(pa_threaded_mainloop* loop, double seconds, Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Woken by the callbacks below; a short timed wait keeps the deadline honest.
        pa_threaded_mainloop_unlock(loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pa_threaded_mainloop_lock(loop);
    }
    return true;
}

struct ServerQuery {
    bool done = false;
    std::string defaultSource;
};

struct SourceQuery {
    bool done = false;
    bool found = false;
    pa_sample_spec spec{};
};

}  // namespace

PulseAudioSource::~PulseAudioSource() { disconnect(); }

Result<CaptureFormat> PulseAudioSource::open() {
    disconnect();
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return AudioCapture::noMicrophone();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Sivo");
    if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
        Error error = unreachable(context_, "cannot connect");
        disconnect();
        return error;
    }
    pa_threaded_mainloop_lock(loop_);
    const bool connected = waitFor(loop_, connectTimeoutSeconds, [&] {
        const auto state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!connected || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        Error error = connected ? unreachable(context_, "cannot connect") : unreachable(nullptr, "the PulseAudio server gave no answer in time");
        pa_threaded_mainloop_unlock(loop_);
        disconnect();
        return error;
    }

    source_ = requested_;
    if (source_.empty()) {
        ServerQuery server;
        pa_operation* op = pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* query = static_cast<ServerQuery*>(data);
                if (info && info->default_source_name) query->defaultSource = info->default_source_name;
                query->done = true;
            },
            &server);
        if (op) {
            waitFor(loop_, connectTimeoutSeconds, [&] { return server.done; });
            pa_operation_cancel(op);
            pa_operation_unref(op);
        }
        source_ = server.defaultSource;
    }
    SourceQuery source;
    if (!source_.empty()) {
        pa_operation* op = pa_context_get_source_info_by_name(
            context_, source_.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
                auto* query = static_cast<SourceQuery*>(data);
                if (info) {
                    query->found = true;
                    query->spec = info->sample_spec;
                }
                if (eol != 0) query->done = true;
            },
            &source);
        if (op) {
            waitFor(loop_, connectTimeoutSeconds, [&] { return source.done; });
            pa_operation_cancel(op);
            pa_operation_unref(op);
        }
    }
    pa_threaded_mainloop_unlock(loop_);
    if (!source.found) {
        disconnect();
        return AudioCapture::noMicrophone();
    }
    format_ = CaptureFormat{static_cast<double>(source.spec.rate), source.spec.channels, SampleType::float32};
    return format_;
}

Result<void> PulseAudioSource::start(FrameSink& sink) {
    if (!loop_ || !context_) return Error{"audio", 3, "PulseAudio 未连接"};
    if (stream_) stop();
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = static_cast<std::uint32_t>(format_.sampleRate);
    spec.channels = static_cast<std::uint8_t>(format_.channels);
    if (!pa_sample_spec_valid(&spec)) return Error{"audio", 3, "PulseAudio 音源格式无效：" + format_.description()};

    pa_threaded_mainloop_lock(loop_);
    stream_ = pa_stream_new(context_, "Sivo 麦克风", &spec, nullptr);
    if (!stream_) {
        auto error = streamError(context_, "录音流创建失败");
        pa_threaded_mainloop_unlock(loop_);
        return error;
    }
    sink_ = &sink;
    anchorTime_.reset();
    framesSinceAnchor_ = 0;
    framesRead_ = 0;
    pa_stream_set_read_callback(stream_, &PulseAudioSource::onRead, this);
    // Fragments of about 20 ms keep the capture thread fed without waking it
    // for every few frames.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20'000, &spec));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_INTERPOLATE_TIMING);
    bool ready = false;
    if (pa_stream_connect_record(stream_, source_.c_str(), &attr, flags) == 0) {
        ready = waitFor(loop_, connectTimeoutSeconds,
                        [&] {
                            const auto state = pa_stream_get_state(stream_);
                            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
                        }) &&
                pa_stream_get_state(stream_) == PA_STREAM_READY;
    }
    if (!ready) {
        auto error = streamError(context_, "录音流启动失败");
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
        sink_ = nullptr;
        pa_threaded_mainloop_unlock(loop_);
        return error;
    }
    pa_threaded_mainloop_unlock(loop_);
    return {};
}

// The host time at which the frame at stream index `frameIndex` was captured, from
// the stream's last timing snapshot: at the snapshot's time the source had
// captured up to (write index + the source's latency), less the monitored sink's
// latency for a monitor, whose frames are rendered before they sound. Signed
// throughout: a monitor's frames may still lie in the future. The latency the
// library interpolates is no help here: it clamps a monitor's time at zero and
// holds it from running backwards, which skews it by the sink's whole latency
// whenever that changes (an idle sink that a stream joins). Nothing before the
// first snapshot.
std::optional<std::uint64_t> PulseAudioSource::captureTime(pa_stream* stream, std::uint64_t frameIndex) const {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (!timing || timing->write_index_corrupt || format_.sampleRate <= 0 || format_.bytesPerFrame() == 0)
        return std::nullopt;
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    const std::int64_t now = static_cast<std::int64_t>(HostTime::now());
    const std::int64_t sinceSnapshotNs =
        (std::int64_t(wall.tv_sec) - std::int64_t(timing->timestamp.tv_sec)) * 1'000'000'000 +
        (std::int64_t(wall.tv_nsec) - std::int64_t(timing->timestamp.tv_usec) * 1000);
    const double capturedFrames = double(timing->write_index) / double(format_.bytesPerFrame()) +
                                  (double(timing->source_usec) - double(timing->sink_usec)) * 1e-6 * format_.sampleRate;
    const double aheadNs = (capturedFrames - double(frameIndex)) / format_.sampleRate * 1e9;
    const double at = double(now - sinceSnapshotNs) - aheadNs;
    if (!(at > 0)) return std::nullopt;
    return static_cast<std::uint64_t>(std::llround(at));
}

void PulseAudioSource::onRead(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseAudioSource*>(data);
    const std::size_t bytesPerFrame = self->format_.bytesPerFrame();
    const void* bytes = nullptr;
    std::size_t length = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) return;
        const std::size_t frames = bytesPerFrame > 0 ? length / bytesPerFrame : 0;
        // A hole (no data) is skipped; the frame count runs on across it.
        if (bytes && self->sink_ && frames > 0) {
            std::optional<std::uint64_t> first;
            if (const auto measured = self->captureTime(stream, self->framesRead_)) {
                std::uint64_t predicted = 0;
                if (self->anchorTime_) {
                    predicted = *self->anchorTime_ +
                                HostTime::ticksForFrames(self->framesSinceAnchor_, self->format_.sampleRate);
                }
                const std::uint64_t error = predicted > *measured ? predicted - *measured : *measured - predicted;
                if (!self->anchorTime_ || error > reanchorTicks) {
                    self->anchorTime_ = *measured;
                    self->framesSinceAnchor_ = 0;
                    predicted = *measured;
                }
                first = predicted;
            } else if (self->anchorTime_) {
                first =
                    *self->anchorTime_ + HostTime::ticksForFrames(self->framesSinceAnchor_, self->format_.sampleRate);
            }
            self->sink_->write(bytes, frames, first);
        }
        if (self->anchorTime_) self->framesSinceAnchor_ += frames;
        self->framesRead_ += frames;
        pa_stream_drop(stream);
    }
}

void PulseAudioSource::stop() {
    if (!loop_ || !stream_) return;
    pa_threaded_mainloop_lock(loop_);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    sink_ = nullptr;
    pa_threaded_mainloop_unlock(loop_);
}

void PulseAudioSource::disconnect() {
    stop();
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    if (loop_) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

}  // namespace sivo
