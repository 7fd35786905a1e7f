#include "shell/stage/KeyFeature.h"

#include <algorithm>

#include "shell/dotmatrix/PixelSprite.h"

namespace sivo {

std::string_view rawValue(KeyFeature feature) {
    switch (feature) {
        case KeyFeature::switchLanguage: return "switchLanguage";
        case KeyFeature::capsLock: return "capsLock";
        case KeyFeature::candidates: return "candidates";
        case KeyFeature::tips: return "tips";
        case KeyFeature::fuzzyPinyin: return "fuzzyPinyin";
        case KeyFeature::voiceInput: return "voiceInput";
        case KeyFeature::meetingRecording: return "meetingRecording";
        case KeyFeature::translateSelect: return "translateSelect";
        case KeyFeature::translateCompose: return "translateCompose";
        case KeyFeature::translateVoice: return "translateVoice";
        case KeyFeature::translateLanguage: return "translateLanguage";
    }
    return {};
}

std::optional<KeyFeature> keyFeature(std::string_view raw) {
    for (auto feature : kAllKeyFeatures)
        if (rawValue(feature) == raw) return feature;
    return std::nullopt;
}

std::string_view title(KeyFeature feature) {
    switch (feature) {
        case KeyFeature::switchLanguage: return "切换中英文";
        case KeyFeature::capsLock: return "切换大小写";
        case KeyFeature::candidates: return "候选词";
        case KeyFeature::tips: return "选择Tips";
        case KeyFeature::fuzzyPinyin: return "模糊音";
        case KeyFeature::voiceInput: return "语音输入";
        case KeyFeature::meetingRecording: return "会议录音";
        case KeyFeature::translateSelect: return "选译";
        case KeyFeature::translateCompose: return "写译";
        case KeyFeature::translateVoice: return "音译";
        case KeyFeature::translateLanguage: return "语言";
    }
    return {};
}

const PixelSprite& icon(KeyFeature feature) {
    switch (feature) {
        case KeyFeature::switchLanguage: return PixelSprite::lang();
        case KeyFeature::capsLock: return PixelSprite::caps();
        case KeyFeature::candidates: return PixelSprite::candidates();
        case KeyFeature::tips: return PixelSprite::tips();
        case KeyFeature::fuzzyPinyin: return PixelSprite::fuzzy();
        case KeyFeature::voiceInput: return PixelSprite::mic();
        case KeyFeature::translateLanguage: return PixelSprite::translate();
        case KeyFeature::meetingRecording:
        case KeyFeature::translateSelect:
        case KeyFeature::translateCompose:
        case KeyFeature::translateVoice: return PixelSprite::keycap();
    }
    return PixelSprite::keycap();
}

bool isTranslateKeyFeature(KeyFeature feature) {
    return feature == KeyFeature::translateSelect || feature == KeyFeature::translateCompose ||
           feature == KeyFeature::translateVoice;
}

const std::vector<KeyboardKeyID>& candidateKeys(KeyFeature feature) {
    using K = KeyboardKeyID;
    static const std::vector<K> none;
    static const std::vector<K> language = {K::shiftL(), K::caps(), K::controlL(), K::controlR()};
    static const std::vector<K> caps = {K::caps()};
    static const std::vector<K> tips = {K::character(MeetingHotkeyCharacter::backtick)};
    static const std::vector<K> rightModifiers = {K::optionR(), K::commandR(), K::controlR(), K::shiftR()};
    static const std::vector<K> meeting = {K::optionL(), K::commandR(), K::controlR(), K::shiftR()};
    switch (feature) {
        case KeyFeature::switchLanguage: return language;
        case KeyFeature::capsLock: return caps;
        case KeyFeature::tips: return tips;
        case KeyFeature::voiceInput:
        case KeyFeature::translateSelect:
        case KeyFeature::translateCompose:
        case KeyFeature::translateVoice: return rightModifiers;
        case KeyFeature::meetingRecording: return meeting;
        case KeyFeature::candidates:
        case KeyFeature::fuzzyPinyin:
        case KeyFeature::translateLanguage: return none;
    }
    return none;
}

bool isCandidateKey(KeyFeature feature, const KeyboardKeyID& key) {
    const auto& keys = candidateKeys(feature);
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::optional<ModifierKeySlot> slot(KeyFeature feature, const KeyboardKeyID& key) {
    using Kind = KeyboardKeyID::Kind;
    switch (feature) {
        case KeyFeature::switchLanguage:
            switch (key.kind()) {
                case Kind::shiftL: return ModifierKeySlot::leftShift;
                case Kind::caps: return ModifierKeySlot::caps;
                case Kind::controlL:
                case Kind::controlR: return ModifierKeySlot::controlPair;
                default: return std::nullopt;
            }
        case KeyFeature::capsLock:
            return key.kind() == Kind::caps ? std::optional(ModifierKeySlot::caps) : std::nullopt;
        case KeyFeature::voiceInput:
        case KeyFeature::translateSelect:
        case KeyFeature::translateCompose:
        case KeyFeature::translateVoice:
            switch (key.kind()) {
                case Kind::optionR: return ModifierKeySlot::rightOption;
                case Kind::commandR: return ModifierKeySlot::rightCommand;
                case Kind::controlR: return ModifierKeySlot::rightControl;
                case Kind::shiftR: return ModifierKeySlot::rightShift;
                default: return std::nullopt;
            }
        default: return std::nullopt;
    }
}

KeyboardKeySet physicalKeys(ModifierKeySlot slot) {
    using K = KeyboardKeyID;
    switch (slot) {
        case ModifierKeySlot::leftShift: return {K::shiftL()};
        case ModifierKeySlot::controlPair: return {K::controlL(), K::controlR()};
        case ModifierKeySlot::caps: return {K::caps()};
        case ModifierKeySlot::rightOption: return {K::optionR()};
        case ModifierKeySlot::rightCommand: return {K::commandR()};
        case ModifierKeySlot::rightControl: return {K::controlR()};
        case ModifierKeySlot::rightShift: return {K::shiftR()};
    }
    return {};
}

std::optional<BindableFunction> boundFunction(KeyFeature feature) {
    switch (feature) {
        case KeyFeature::switchLanguage: return BindableFunction::languageSwitch;
        case KeyFeature::voiceInput: return BindableFunction::voice;
        case KeyFeature::translateSelect:
        case KeyFeature::translateCompose:
        case KeyFeature::translateVoice: return BindableFunction::translate;
        case KeyFeature::meetingRecording: return BindableFunction::meetingRecording;
        default: return std::nullopt;
    }
}

std::string_view refusalText(KeyFeature feature) {
    switch (feature) {
        case KeyFeature::switchLanguage: return "中英切换只能绑修饰键：左 Shift / Caps / Control";
        case KeyFeature::capsLock: return "大写锁定只能由 Caps 承载";
        case KeyFeature::candidates: return "候选数用左侧推子或旋钮调；打字时按 Tab 展开候选卷轴";
        case KeyFeature::tips: return "Tips 常驻波浪键，暂不可改绑";
        case KeyFeature::fuzzyPinyin: return "模糊音不绑键，在左侧色块里逐组开关";
        case KeyFeature::voiceInput: return "语音键只能绑右侧修饰键：右 ⌥ / ⌘ / ⌃ / ⇧";
        case KeyFeature::translateSelect:
        case KeyFeature::translateCompose:
        case KeyFeature::translateVoice: return "翻译键只能绑右侧修饰键：右 ⌥ / ⌘ / ⌃ / ⇧";
        case KeyFeature::translateLanguage: return "翻译语言在下方下拉框选择";
        case KeyFeature::meetingRecording: return "先选择蓝色功能键，再选择绿色字符键";
    }
    return {};
}

std::optional<MeetingHotkeyModifier> meetingModifier(const KeyboardKeyID& key) {
    switch (key.kind()) {
        case KeyboardKeyID::Kind::controlR: return MeetingHotkeyModifier::rightControl;
        case KeyboardKeyID::Kind::optionL: return MeetingHotkeyModifier::leftOption;
        case KeyboardKeyID::Kind::shiftR: return MeetingHotkeyModifier::rightShift;
        case KeyboardKeyID::Kind::commandR: return MeetingHotkeyModifier::rightCommand;
        default: return std::nullopt;
    }
}

KeyboardKeyID stageKey(MeetingHotkeyModifier modifier) {
    switch (modifier) {
        case MeetingHotkeyModifier::rightControl: return KeyboardKeyID::controlR();
        case MeetingHotkeyModifier::leftOption: return KeyboardKeyID::optionL();
        case MeetingHotkeyModifier::rightShift: return KeyboardKeyID::shiftR();
        case MeetingHotkeyModifier::rightCommand: return KeyboardKeyID::commandR();
    }
    return KeyboardKeyID::controlR();
}

std::string_view symbol(MeetingHotkeyModifier modifier) {
    switch (modifier) {
        case MeetingHotkeyModifier::rightControl: return "⌃";
        case MeetingHotkeyModifier::leftOption: return "⌥";
        case MeetingHotkeyModifier::rightShift: return "⇧";
        case MeetingHotkeyModifier::rightCommand: return "⌘";
    }
    return {};
}

std::uint32_t carbonMask(MeetingHotkeyModifier modifier) {
    switch (modifier) {
        case MeetingHotkeyModifier::rightControl: return MeetingHotkey::control;
        case MeetingHotkeyModifier::leftOption: return MeetingHotkey::option;
        case MeetingHotkeyModifier::rightShift: return MeetingHotkey::shift;
        case MeetingHotkeyModifier::rightCommand: return MeetingHotkey::command;
    }
    return 0;
}

}  // namespace sivo
