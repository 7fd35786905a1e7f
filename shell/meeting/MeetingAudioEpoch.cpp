#include "shell/meeting/MeetingAudioEpoch.h"

#include "platform/audio/HostTime.h"

namespace sivo {

MeetingAudioEpoch MeetingAudioEpoch::now() {
    const std::uint64_t ticks = HostTime::now();
    return MeetingAudioEpoch{ticks, HostTime::toNanoseconds(ticks)};
}

}  // namespace sivo
