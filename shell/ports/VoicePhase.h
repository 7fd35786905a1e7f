#pragma once

namespace sivo {

// Where a voice utterance stands: reported by the voice coordinator, shown by the
// voice display.
enum class VoicePhase { recording, transcribing, polishing, translating };

}  // namespace sivo
