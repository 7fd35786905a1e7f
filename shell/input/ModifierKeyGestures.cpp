#include "shell/input/ModifierKeyGestures.h"

#include <cstdio>

#include "core/prefs/DebugTag.h"
#include "core/prefs/DebugTrace.h"
#include "core/prefs/PreferencesStore.h"
#include "core/transform/VoiceExcludedApps.h"
#include "shell/input/ShellKeyBindings.h"

namespace sivo {

namespace {

std::string timeText(double t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", t);
    return buffer;
}

}  // namespace

void ModifierKeyGestures::reset() {
    translateGesture_.reset();
    translateKeyPressed_ = false;
    voiceKeyPressed_ = false;
}

ModifierKeyGestures::Action ModifierKeyGestures::flagsChanged(const imk::Event& event, imk::TextInput& client,
                                                              bool voiceLive, bool recording) {
    const auto v = ShellKeyBindings::shared().voice();
    const auto t = ShellKeyBindings::shared().translate();

    bool voiceKey = v && event.keyCode == v->keyCode;
    if (voiceKey && !voiceLive) {
        const auto id = client.bundleIdentifier();
        const auto excluded = VoiceExcludedApps::fromStorageValue(
            PreferencesStore().string(VoiceExcludedApps::preferenceKey).value_or(""));
        if (excluded.contains(id ? std::optional<std::string_view>(*id) : std::nullopt)) {
            DebugTrace::log("voice 键在停用应用 " + id.value_or("?") + " 中放行");
            voiceKey = false;
        }
    }
    if (voiceKey) {
        const bool pressed = (event.modifierFlags & v->nsFlag) != 0;
        if (pressed == voiceKeyPressed_) return Action::voiceKey;
        voiceKeyPressed_ = pressed;
        translateGesture_.reset();
        const auto action =
            pressed ? voiceGesture_.keyDown(event.timestamp, recording) : voiceGesture_.keyUp(event.timestamp);
        const char* actionName = action == VoiceKeyGesture::Action::begin ? "begin"
                                 : action == VoiceKeyGesture::Action::end ? "end"
                                                                          : "none";
        DebugTrace::log(std::string("voice 语音键 ") + (pressed ? "按下" : "抬起") + " rec=" +
                        (recording ? "true" : "false") + " act=" + actionName + " t=" + timeText(event.timestamp));
        if (action == VoiceKeyGesture::Action::begin) return Action::beginVoice;
        if (action == VoiceKeyGesture::Action::end && voiceLive) return Action::endVoice;
        return Action::voiceKey;
    }

    if (t && event.keyCode == t->keyCode) {
        const bool pressed = (event.modifierFlags & t->nsFlag) != 0;
        if (pressed == translateKeyPressed_) return Action::translateKey;
        translateKeyPressed_ = pressed;
        DebugTrace::log(std::string(DebugTag::inPlaceTranslate) + "翻译键 " + (pressed ? "按下" : "抬起") +
                        " t=" + timeText(event.timestamp));
        if (voiceLive) return pressed ? Action::translateVoice : Action::translateKey;
        if (pressed) {
            translateGesture_.keyDown(event.timestamp);
        } else if (translateGesture_.keyUp(event.timestamp) == TranslateKeyGesture::Action::fire) {
            DebugTrace::log(std::string(DebugTag::inPlaceTranslate) + "IMK 手势开火");
            return Action::fireTranslate;
        }
    } else {
        translateGesture_.reset();
    }
    return Action::none;
}

}  // namespace sivo
