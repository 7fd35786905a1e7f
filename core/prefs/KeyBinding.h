#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <variant>

#include "core/prefs/ModifierKeySlot.h"

namespace sivo {

// One key binding: a bare modifier pressed alone, an engine key by name, or a
// chord of a virtual key code with a Carbon modifier mask and its label.
class KeyBinding {
public:
    struct ModifierTap {
        ModifierKeySlot slot;
        bool operator==(const ModifierTap&) const = default;
    };
    struct ComposeKey {
        std::string keyName;  // the engine's key name: "grave", "Tab"
        bool operator==(const ComposeKey&) const = default;
    };
    struct Chord {
        std::uint32_t keyCode = 0;
        std::uint32_t carbonModifiers = 0;  // 2048 is Option
        std::string label;                  // shown to the user, e.g. "⌥M"
        bool operator==(const Chord&) const = default;
    };
    using Value = std::variant<ModifierTap, ComposeKey, Chord>;

    KeyBinding(ModifierTap tap) : value_(tap) {}
    KeyBinding(ComposeKey key) : value_(std::move(key)) {}
    KeyBinding(Chord chord) : value_(std::move(chord)) {}

    static KeyBinding modifierTap(ModifierKeySlot slot) { return ModifierTap{slot}; }
    static KeyBinding composeKey(std::string keyName) { return ComposeKey{std::move(keyName)}; }
    static KeyBinding chord(std::uint32_t keyCode, std::uint32_t carbonModifiers, std::string label) {
        return Chord{keyCode, carbonModifiers, std::move(label)};
    }

    const Value& value() const { return value_; }
    const ModifierTap* asModifierTap() const { return std::get_if<ModifierTap>(&value_); }
    const ComposeKey* asComposeKey() const { return std::get_if<ComposeKey>(&value_); }
    const Chord* asChord() const { return std::get_if<Chord>(&value_); }

    bool operator==(const KeyBinding&) const = default;

private:
    Value value_;
};

// What a binding occupies, for conflict checks: a chord without its label.
class KeyClaim {
public:
    struct BareModifier {
        PhysicalModifier modifier;
        auto operator<=>(const BareModifier&) const = default;
    };
    struct ComposeKey {
        std::string keyName;
        auto operator<=>(const ComposeKey&) const = default;
    };
    struct Chord {
        std::uint32_t keyCode = 0;
        std::uint32_t carbonModifiers = 0;
        auto operator<=>(const Chord&) const = default;
    };
    using Value = std::variant<BareModifier, ComposeKey, Chord>;

    KeyClaim(BareModifier claim) : value_(claim) {}
    KeyClaim(ComposeKey claim) : value_(std::move(claim)) {}
    KeyClaim(Chord claim) : value_(claim) {}

    static KeyClaim bareModifier(PhysicalModifier modifier) { return BareModifier{modifier}; }
    static KeyClaim composeKey(std::string keyName) { return ComposeKey{std::move(keyName)}; }
    static KeyClaim chord(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
        return Chord{keyCode, carbonModifiers};
    }

    const Value& value() const { return value_; }
    auto operator<=>(const KeyClaim&) const = default;
    bool operator==(const KeyClaim&) const = default;

private:
    Value value_;
};

}  // namespace sivo
