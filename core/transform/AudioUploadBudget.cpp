#include "core/transform/AudioUploadBudget.h"

namespace sivo {

static_assert(AudioUploadBudget::wavByteLimit == 7'864'320);
static_assert(AudioUploadBudget::pcmByteLimit == 7'864'276);

std::optional<double> AudioUploadBudget::captureSeconds(AudioFormat format) {
    const auto rate = format.bytesPerSecond();
    if (!rate || *rate <= 0) return std::nullopt;
    return static_cast<double>(pcmByteLimit) / static_cast<double>(*rate);
}

}  // namespace sivo
