#include "core/keys/TranslateInputMode.h"

#include "platform/base/Text.h"

namespace sivo {

TranslateInputMode::Effect TranslateInputMode::leave() {
    std::string old = std::move(draft_);
    reset();
    return old.empty() ? Effect::none() : Effect::commitOriginal(std::move(old));
}

TranslateInputMode::Effect TranslateInputMode::toggle() {
    if (isOn_) return leave();
    isOn_ = true;
    return Effect::none();
}

TranslateInputMode::Effect TranslateInputMode::append(std::string_view text) {
    if (!isOn_ || text.empty()) return Effect::passthrough();
    if (isTranslating_) return Effect::none();
    draft_.append(text);
    return Effect::updateDisplay();
}

TranslateInputMode::Effect TranslateInputMode::backspace() {
    if (!isOn_) return Effect::passthrough();
    if (isTranslating_) return Effect::none();
    if (draft_.empty()) return Effect::passthrough();
    draft_ = text::dropLastGrapheme(draft_);
    return Effect::updateDisplay();
}

TranslateInputMode::Effect TranslateInputMode::enter() {
    if (!isOn_) return Effect::passthrough();
    if (isTranslating_) return Effect::none();
    if (draft_.empty()) return Effect::passthrough();
    isTranslating_ = true;
    return Effect::requestTranslate(draft_);
}

TranslateInputMode::Effect TranslateInputMode::escape() {
    if (!isOn_) return Effect::passthrough();
    if (isTranslating_) {
        isTranslating_ = false;
        return Effect::cancelTranslate();
    }
    return leave();
}

TranslateInputMode::Effect TranslateInputMode::finishTranslate(std::string_view translated) {
    // A result that arrives after a cancel (or after the mode was dropped) is stale.
    if (!isTranslating_) return Effect::none();
    draft_.clear();
    isTranslating_ = false;
    return Effect::commitTranslated(std::string(translated));
}

TranslateInputMode::Effect TranslateInputMode::failTranslate() {
    isTranslating_ = false;
    return Effect::none();
}

void TranslateInputMode::reset() {
    isOn_ = false;
    draft_.clear();
    isTranslating_ = false;
}

}  // namespace sivo
