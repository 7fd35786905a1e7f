#include "platform/audio/AudioHardware.h"

#include <mutex>

#include "platform/audio/PulseAudioHardware.h"

namespace sivo {
namespace {

struct SharedHardware {
    std::mutex lock;
    std::shared_ptr<AudioHardware> hardware;
};

SharedHardware& sharedHardware() {
    static SharedHardware shared;
    return shared;
}

}  // namespace

std::shared_ptr<AudioHardware> AudioHardware::shared() {
    SharedHardware& shared = sharedHardware();
    std::lock_guard<std::mutex> guard(shared.lock);
    if (!shared.hardware) shared.hardware = std::make_shared<PulseAudioHardware>();
    return shared.hardware;
}

void AudioHardware::setShared(std::shared_ptr<AudioHardware> hardware) {
    SharedHardware& shared = sharedHardware();
    std::lock_guard<std::mutex> guard(shared.lock);
    shared.hardware = std::move(hardware);
}

}  // namespace sivo
