#pragma once

#include <stdint.h>

// The echo canceller as the meeting pipeline sees it: one 10 ms frame (480 samples
// of 16-bit mono at 48 kHz) of the far end, then the matching frame of the near
// end, processed in place. Every function takes a null handle or frame safely.
#ifdef __cplusplus
extern "C" {
#endif

typedef struct aec_handle aec_handle;

enum { SIVO_AEC_SAMPLE_RATE = 48000, SIVO_AEC_FRAME_SAMPLES = 480 };

// A new canceller, or null when memory or the processing instance cannot be had.
aec_handle* sivo_aec_create(void);

// Feeds one far-end frame; the caller's samples are never written to.
// 0 on success, the library's error code otherwise, -1 for a null pointer.
int32_t sivo_aec_process_render(aec_handle* handle, const int16_t* frame);

// Cancels the echo in one near-end frame, in place.
// 0 on success, the library's error code otherwise, -1 for a null pointer.
int32_t sivo_aec_process_capture(aec_handle* handle, int16_t* frame);

void sivo_aec_destroy(aec_handle* handle);

#ifdef __cplusplus
}
#endif
