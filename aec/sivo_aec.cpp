#include "aec/sivo_aec.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <memory>
#include <new>

struct aec_handle {
    std::unique_ptr<webrtc::AudioProcessing> processing;
    int sampleRate = SIVO_AEC_SAMPLE_RATE;
    size_t channels = 1;
    size_t frames = SIVO_AEC_FRAME_SAMPLES;
    // The far end is copied here, so the library may touch it but the caller's
    // samples stay as they were. This library version takes frames only as
    // AudioFrame, so the near end passes through a second one.
    webrtc::AudioFrame render;
    webrtc::AudioFrame capture;
};

namespace {

void prepare(const aec_handle& handle, webrtc::AudioFrame& frame, const int16_t* samples) {
    frame.samples_per_channel_ = handle.frames;
    frame.sample_rate_hz_ = handle.sampleRate;
    frame.num_channels_ = static_cast<int>(handle.channels);
    frame.interleaved_ = true;
    std::copy_n(samples, handle.frames * handle.channels, frame.data_);
}

}  // namespace

extern "C" {

aec_handle* sivo_aec_create(void) {
    auto* handle = new (std::nothrow) aec_handle;
    if (!handle) return nullptr;
    std::fill_n(handle->render.data_, webrtc::AudioFrame::kMaxDataSizeSamples, int16_t{0});

    handle->processing.reset(webrtc::AudioProcessing::Create());
    using Layout = webrtc::AudioProcessing::ChannelLayout;
    // Only the echo canceller, with the high-pass filter it relies on; every other
    // stage (noise suppression, gain control, ...) stays off.
    if (!handle->processing ||
        handle->processing->Initialize(handle->sampleRate, handle->sampleRate, handle->sampleRate, Layout::kMono,
                                       Layout::kMono, Layout::kMono) != webrtc::AudioProcessing::kNoError ||
        handle->processing->echo_cancellation()->Enable(true) != webrtc::AudioProcessing::kNoError ||
        handle->processing->high_pass_filter()->Enable(true) != webrtc::AudioProcessing::kNoError) {
        delete handle;
        return nullptr;
    }
    return handle;
}

int32_t sivo_aec_process_render(aec_handle* handle, const int16_t* frame) {
    if (!handle || !frame) return -1;
    prepare(*handle, handle->render, frame);
    return handle->processing->ProcessReverseStream(&handle->render);
}

int32_t sivo_aec_process_capture(aec_handle* handle, int16_t* frame) {
    if (!handle || !frame) return -1;
    prepare(*handle, handle->capture, frame);
    // The library refuses every near-end frame unless the delay is set before it;
    // the meeting's tracks are aligned sample for sample, so it is 0.
    int32_t status = handle->processing->set_stream_delay_ms(0);
    if (status != webrtc::AudioProcessing::kNoError) return status;
    status = handle->processing->ProcessStream(&handle->capture);
    if (status == webrtc::AudioProcessing::kNoError) {
        std::copy_n(handle->capture.data_, handle->frames * handle->channels, frame);
    }
    return status;
}

void sivo_aec_destroy(aec_handle* handle) { delete handle; }

}  // extern "C"
