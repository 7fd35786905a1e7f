#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace sivo {

// A physical modifier key, named only to find bindings that collide.
enum class PhysicalModifier { shiftL, shiftR, controlL, controlR, caps, optionR, commandR };

std::string_view rawValue(PhysicalModifier modifier);

// The modifier positions a binding can name, in their fixed order.
enum class ModifierKeySlot { leftShift, controlPair, caps, rightOption, rightCommand, rightControl, rightShift };

inline constexpr std::array<ModifierKeySlot, 7> kAllModifierKeySlots = {
    ModifierKeySlot::leftShift,   ModifierKeySlot::controlPair,  ModifierKeySlot::caps,
    ModifierKeySlot::rightOption, ModifierKeySlot::rightCommand, ModifierKeySlot::rightControl,
    ModifierKeySlot::rightShift,
};

// The case name, as stored in binding strings ("leftShift", "controlPair", ...).
std::string_view rawValue(ModifierKeySlot slot);
// Exact, case-sensitive match of a raw value.
std::optional<ModifierKeySlot> modifierKeySlot(std::string_view rawValue);
// "左 Shift", "左右 Control", ...
std::string_view displayName(ModifierKeySlot slot);
// The physical keys the slot occupies (the Control pair holds both Controls).
std::vector<PhysicalModifier> physicalModifiers(ModifierKeySlot slot);

}  // namespace sivo
