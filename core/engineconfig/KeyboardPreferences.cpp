#include "core/engineconfig/KeyboardPreferences.h"

#include <charconv>
#include <cstdint>

#include "core/prefs/KeyBindingRegistry.h"

namespace sivo {

KeyboardSwitchLayout KeyboardPreferences::layout(const PreferencesStore& store) {
    KeyBindingRegistry registry(store);
    std::optional<ModifierKeySlot> languageKey;
    if (auto binding = registry.binding(BindableFunction::languageSwitch))
        if (auto tap = binding->asModifierTap()) languageKey = tap->slot;

    AsciiSwitchAction compose = AsciiSwitchAction::commitCode;
    if (auto stored = store.string(KeyBindingRegistry::languageComposeKey))
        if (auto action = asciiSwitchAction(*stored)) compose = *action;

    KeyboardSwitchLayout layout;
    layout.shift = languageKey == ModifierKeySlot::leftShift ? compose : AsciiSwitchAction::noop;
    layout.caps = languageKey == ModifierKeySlot::caps ? compose : AsciiSwitchAction::noop;
    layout.control = languageKey == ModifierKeySlot::controlPair ? compose : AsciiSwitchAction::noop;
    auto capsLock = registry.binding(BindableFunction::capsLock);
    layout.capsKeepsCapsLock =
        capsLock && capsLock->asModifierTap() && capsLock->asModifierTap()->slot == ModifierKeySlot::caps;
    return layout;
}

Result<void> KeyboardPreferences::setLayout(const KeyboardSwitchLayout& layout, const PreferencesStore& store) {
    KeyBindingRegistry registry(store);
    std::optional<Error> firstError;
    auto note = [&](const Error& error) {
        if (!firstError) firstError = error;
    };

    const std::pair<AsciiSwitchAction, ModifierKeySlot> keys[] = {
        {layout.shift, ModifierKeySlot::leftShift},
        {layout.caps, ModifierKeySlot::caps},
        {layout.control, ModifierKeySlot::controlPair},
    };
    const std::pair<AsciiSwitchAction, ModifierKeySlot>* chosen = nullptr;
    for (const auto& key : keys)
        if (key.first != AsciiSwitchAction::noop) {
            chosen = &key;
            break;
        }
    if (chosen) {
        // A refused binding (another function holds the key) simply stays as it was.
        if (auto set = registry.setBinding(KeyBinding::modifierTap(chosen->second), BindableFunction::languageSwitch);
            !set)
            note(set.error());
        std::string_view action = chosen->first == AsciiSwitchAction::commitText   ? "commit_text"
                                  : chosen->first == AsciiSwitchAction::commitCode ? "commit_code"
                                                                                   : "clear";
        if (auto set = store.set(KeyBindingRegistry::languageComposeKey, action); !set) note(set.error());
    } else if (auto set = registry.setBinding(std::nullopt, BindableFunction::languageSwitch); !set) {
        note(set.error());
    }

    std::optional<KeyBinding> capsLock;
    if (layout.capsKeepsCapsLock) capsLock = KeyBinding::modifierTap(ModifierKeySlot::caps);
    if (auto set = registry.setBinding(capsLock, BindableFunction::capsLock); !set) note(set.error());

    if (firstError) return *firstError;
    return {};
}

CandidateLayout KeyboardPreferences::candidateLayout(const PreferencesStore& store) {
    return candidateLayout(store.string(candidatePageSizeKey));
}

CandidateLayout KeyboardPreferences::candidateLayout(const std::optional<std::string>& stored) {
    if (!stored || stored->empty()) return CandidateLayout(CandidateLayout::defaultPageSize);
    std::string_view digits = *stored;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return CandidateLayout(CandidateLayout::defaultPageSize);
    for (char c : digits)
        if (c < '0' || c > '9') return CandidateLayout(CandidateLayout::defaultPageSize);
    // Parsed with its sign so that the signed 64-bit range is checked exactly.
    std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size())
        return CandidateLayout(CandidateLayout::defaultPageSize);
    if (value < CandidateLayout::minPageSize) return CandidateLayout(CandidateLayout::minPageSize);
    if (value > CandidateLayout::maxPageSize) return CandidateLayout(CandidateLayout::maxPageSize);
    return CandidateLayout(static_cast<int>(value));
}

}  // namespace sivo
