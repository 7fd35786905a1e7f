#pragma once

#include <optional>
#include <string>

#include "core/keys/TranslateKeyGesture.h"
#include "core/keys/VoiceKeyGesture.h"
#include "platform/imk/InputMethodKit.h"

namespace sivo {

// The gestures made with a single modifier key: the voice key (left alone in the
// apps the user excluded from voice input) and the double tap of the translate key.
// It keeps the keys' state and says what a modifier change asks for; the input
// controller carries it out.
class ModifierKeyGestures {
public:
    enum class Action {
        // Not a gesture of ours: the modifier goes on to the engine.
        none,
        // The voice key, with nothing to start or end.
        voiceKey,
        // The voice key starts a voice input.
        beginVoice,
        // The voice key ends the live voice input.
        endVoice,
        // The translate key with nothing for it to do; the engine does not see it.
        translateKey,
        // The translate key pressed during a live voice input: its text is polished
        // and translated.
        translateVoice,
        // The translate key's double tap; the modifier still goes on to the engine.
        fireTranslate,
    };

    // What the modifier change `event` in `client` asks for. `voiceLive`: a voice
    // input records or transcribes; `recording`: it records.
    Action flagsChanged(const imk::Event& event, imk::TextInput& client, bool voiceLive, bool recording);
    // A key went down (or a voice input began): a translate tap in progress is over.
    void interrupt() { translateGesture_.reset(); }
    // The client went away: no key is held any more.
    void reset();

private:
    VoiceKeyGesture voiceGesture_{0.08};
    TranslateKeyGesture translateGesture_{0.35, 0.5, 0.06};
    bool translateKeyPressed_ = false;
    bool voiceKeyPressed_ = false;
};

}  // namespace sivo
