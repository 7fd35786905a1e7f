#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/transform/AsyncCompletion.h"

namespace sivo {

// Recognises one complete WAV clip. Implemented by the cloud client; called from
// the main thread. `onPartial` receives the growing transcript on the main loop,
// only while the call runs (never after its completion or its cancellation); the
// completion carries the final transcript and follows the shape in AsyncCompletion.h.
class BatchSpeechRecognizer {
public:
    using PartialHandler = std::function<void(const std::string& partial)>;

    virtual ~BatchSpeechRecognizer() = default;
    virtual void transcribe(std::vector<std::uint8_t> wav, CancellationToken cancel, PartialHandler onPartial,
                            Completion<std::string> completion) = 0;
};

}  // namespace sivo
