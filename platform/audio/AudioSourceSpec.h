#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/AudioSource.h"

namespace sivo {

// Which backend stands in for the microphone, from SIVO_AUDIO_SOURCE:
//   pulse            the PulseAudio server's default source (also when unset)
//   pulse:NAME       a named PulseAudio source
//   wav:PATH         a sound file, paced like a device
//   wav-fast:PATH    a sound file, as fast as it is taken
//   synthetic:SPEC   a generated signal (SyntheticAudioSource::Signal::parse)
struct AudioSourceSpec {
    AudioSourceSpec() = delete;

    static constexpr const char* environmentKey = "SIVO_AUDIO_SOURCE";

    // A fresh backend for the text; nothing when it names none.
    static std::unique_ptr<AudioSource> make(std::string_view spec);
    // The backend SIVO_AUDIO_SOURCE names; an unreadable value falls back to
    // PulseAudio, with one system-log line.
    static std::unique_ptr<AudioSource> fromEnvironment();
};

}  // namespace sivo
