#include "core/prefs/BindableFunction.h"

namespace sivo {

std::string_view rawValue(BindableFunction function) {
    switch (function) {
        case BindableFunction::languageSwitch: return "languageSwitch";
        case BindableFunction::capsLock: return "capsLock";
        case BindableFunction::voice: return "voice";
        case BindableFunction::translate: return "translate";
        case BindableFunction::tips: return "tips";
        case BindableFunction::candidateExpand: return "candidateExpand";
        case BindableFunction::meetingRecording: return "meeting";
    }
    return {};
}

std::optional<BindableFunction> bindableFunction(std::string_view raw) {
    for (auto function : kAllBindableFunctions) {
        if (rawValue(function) == raw) return function;
    }
    return std::nullopt;
}

std::string_view displayName(BindableFunction function) {
    switch (function) {
        case BindableFunction::languageSwitch: return "中英切换";
        case BindableFunction::capsLock: return "大写锁定";
        case BindableFunction::voice: return "语音";
        case BindableFunction::translate: return "翻译";
        case BindableFunction::tips: return "选择Tips";
        case BindableFunction::candidateExpand: return "候选卷轴";
        case BindableFunction::meetingRecording: return "会议录音";
    }
    return {};
}

bool isReadonly(BindableFunction function) {
    return function == BindableFunction::tips || function == BindableFunction::candidateExpand;
}

std::vector<ModifierKeySlot> candidateSlots(BindableFunction function) {
    using S = ModifierKeySlot;
    switch (function) {
        case BindableFunction::languageSwitch: return {S::leftShift, S::caps, S::controlPair};
        case BindableFunction::capsLock: return {S::caps};
        case BindableFunction::voice:
        case BindableFunction::translate: return {S::rightOption, S::rightCommand, S::rightControl, S::rightShift};
        case BindableFunction::tips:
        case BindableFunction::candidateExpand:
        case BindableFunction::meetingRecording: return {};
    }
    return {};
}

std::optional<KeyBinding> defaultBinding(BindableFunction function) {
    switch (function) {
        case BindableFunction::languageSwitch: return KeyBinding::modifierTap(ModifierKeySlot::leftShift);
        case BindableFunction::capsLock: return KeyBinding::modifierTap(ModifierKeySlot::caps);
        case BindableFunction::voice: return KeyBinding::modifierTap(ModifierKeySlot::rightOption);
        case BindableFunction::translate: return KeyBinding::modifierTap(ModifierKeySlot::rightCommand);
        case BindableFunction::tips: return KeyBinding::composeKey("grave");
        case BindableFunction::candidateExpand: return KeyBinding::composeKey("Tab");
        case BindableFunction::meetingRecording: return KeyBinding::chord(46, 2048, "⌥M");  // Option+M
    }
    return std::nullopt;
}

std::string storageKey(BindableFunction function) { return "sivo.keys." + std::string(rawValue(function)); }

}  // namespace sivo
