#include "platform/audio/AudioSourceSpec.h"

#include <cstdlib>

#include "platform/audio/PulseAudioSource.h"
#include "platform/audio/SyntheticAudioSource.h"
#include "platform/audio/WAVFileAudioSource.h"
#include "platform/base/SystemLog.h"

namespace sivo {

std::unique_ptr<AudioSource> AudioSourceSpec::make(std::string_view spec) {
    auto after = [&](std::string_view prefix) -> std::optional<std::string_view> {
        if (!spec.starts_with(prefix)) return std::nullopt;
        return spec.substr(prefix.size());
    };
    if (spec == "pulse") return std::make_unique<PulseAudioSource>();
    if (auto name = after("pulse:"); name && !name->empty())
        return std::make_unique<PulseAudioSource>(std::string(*name));
    if (auto path = after("wav:"); path && !path->empty())
        return std::make_unique<WAVFileAudioSource>(std::string(*path), false);
    if (auto path = after("wav-fast:"); path && !path->empty())
        return std::make_unique<WAVFileAudioSource>(std::string(*path), true);
    if (auto signal = after("synthetic:")) {
        if (auto parsed = SyntheticAudioSource::Signal::parse(*signal))
            return std::make_unique<SyntheticAudioSource>(*parsed);
    }
    return nullptr;
}

std::unique_ptr<AudioSource> AudioSourceSpec::fromEnvironment() {
    const char* value = std::getenv(environmentKey);
    if (!value || !*value) return std::make_unique<PulseAudioSource>();
    if (auto source = make(value)) return source;
    static bool logged = false;
    if (!logged) {
        logged = true;
        SystemLog::write(std::string("Sivo: SIVO_AUDIO_SOURCE 无法识别（") + value + "），改用 PulseAudio");
    }
    return std::make_unique<PulseAudioSource>();
}

}  // namespace sivo
