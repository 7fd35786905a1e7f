#include "platform/audio/MicrophoneAuthorization.h"

namespace sivo {
namespace {

std::shared_ptr<MicrophoneAuthorization>& slot() {
    static std::shared_ptr<MicrophoneAuthorization> instance = std::make_shared<MicrophoneAuthorization>();
    return instance;
}

}  // namespace

MicrophoneAuthorization& MicrophoneAuthorization::shared() { return *slot(); }

void MicrophoneAuthorization::setShared(std::shared_ptr<MicrophoneAuthorization> authorization) {
    slot() = authorization ? std::move(authorization) : std::make_shared<MicrophoneAuthorization>();
}

}  // namespace sivo
