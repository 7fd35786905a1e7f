#include "platform/audio/AudioHardware.h"

#include <mutex>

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
    return shared.hardware;
}

void AudioHardware::setShared(std::shared_ptr<AudioHardware> hardware) {
    SharedHardware& shared = sharedHardware();
    std::lock_guard<std::mutex> guard(shared.lock);
    shared.hardware = std::move(hardware);
}

}  // namespace sivo
