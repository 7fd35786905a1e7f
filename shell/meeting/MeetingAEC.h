#pragma once

#include <filesystem>

#include "aec/sivo_aec.h"
#include "platform/base/Result.h"

namespace sivo {

// Removes the computer's sound from the microphone track after a recording: walks
// the far end (render, the computer audio) and the near end (capture, the
// microphone) side by side in 10 ms frames through the echo canceller. The two
// files are aligned sample for sample by the PCM writers, so no delay is applied.
struct MeetingAEC {
    // The canceller's four functions; tests count or fail calls through them.
    struct Canceller {
        aec_handle* (*create)() = sivo_aec_create;
        int32_t (*processRender)(aec_handle*, const int16_t*) = sivo_aec_process_render;
        int32_t (*processCapture)(aec_handle*, int16_t*) = sivo_aec_process_capture;
        void (*destroy)(aec_handle*) = sivo_aec_destroy;
    };

    // Both inputs must be 48 kHz mono; the output is 16-bit mono 48 kHz PCM (the
    // container by its extension) with exactly the capture's number of frames. A
    // shorter render is continued with silence. The output appears only when it is
    // whole: it is written beside the target and renamed over it at the end.
    static Result<void> process(const std::filesystem::path& renderPath, const std::filesystem::path& capturePath,
                                const std::filesystem::path& outputPath);
    static Result<void> process(const std::filesystem::path& renderPath, const std::filesystem::path& capturePath,
                                const std::filesystem::path& outputPath, const Canceller& canceller);

    // The error for a wrong input format or a canceller that fails; it has no text
    // of its own beyond the generic one.
    static Error processingError();
};

}  // namespace sivo
