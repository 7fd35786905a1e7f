#include "core/prefs/ModifierKeySlot.h"

namespace sivo {

std::string_view rawValue(PhysicalModifier modifier) {
    switch (modifier) {
        case PhysicalModifier::shiftL: return "shiftL";
        case PhysicalModifier::shiftR: return "shiftR";
        case PhysicalModifier::controlL: return "controlL";
        case PhysicalModifier::controlR: return "controlR";
        case PhysicalModifier::caps: return "caps";
        case PhysicalModifier::optionR: return "optionR";
        case PhysicalModifier::commandR: return "commandR";
    }
    return {};
}

std::string_view rawValue(ModifierKeySlot slot) {
    switch (slot) {
        case ModifierKeySlot::leftShift: return "leftShift";
        case ModifierKeySlot::controlPair: return "controlPair";
        case ModifierKeySlot::caps: return "caps";
        case ModifierKeySlot::rightOption: return "rightOption";
        case ModifierKeySlot::rightCommand: return "rightCommand";
        case ModifierKeySlot::rightControl: return "rightControl";
        case ModifierKeySlot::rightShift: return "rightShift";
    }
    return {};
}

std::optional<ModifierKeySlot> modifierKeySlot(std::string_view raw) {
    for (auto slot : kAllModifierKeySlots) {
        if (rawValue(slot) == raw) return slot;
    }
    return std::nullopt;
}

std::string_view displayName(ModifierKeySlot slot) {
    switch (slot) {
        case ModifierKeySlot::leftShift: return "左 Shift";
        case ModifierKeySlot::controlPair: return "左右 Control";
        case ModifierKeySlot::caps: return "Caps Lock";
        case ModifierKeySlot::rightOption: return "右 Option";
        case ModifierKeySlot::rightCommand: return "右 Command";
        case ModifierKeySlot::rightControl: return "右 Control";
        case ModifierKeySlot::rightShift: return "右 Shift";
    }
    return {};
}

std::vector<PhysicalModifier> physicalModifiers(ModifierKeySlot slot) {
    switch (slot) {
        case ModifierKeySlot::leftShift: return {PhysicalModifier::shiftL};
        case ModifierKeySlot::controlPair: return {PhysicalModifier::controlL, PhysicalModifier::controlR};
        case ModifierKeySlot::caps: return {PhysicalModifier::caps};
        case ModifierKeySlot::rightOption: return {PhysicalModifier::optionR};
        case ModifierKeySlot::rightCommand: return {PhysicalModifier::commandR};
        case ModifierKeySlot::rightControl: return {PhysicalModifier::controlR};
        case ModifierKeySlot::rightShift: return {PhysicalModifier::shiftR};
    }
    return {};
}

}  // namespace sivo
