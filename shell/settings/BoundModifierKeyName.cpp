#include "shell/settings/BoundModifierKeyName.h"

#include "core/prefs/KeyBindingRegistry.h"

namespace sivo {

std::string boundModifierKeyName(BindableFunction function, const PreferencesStore& store) {
    auto binding = KeyBindingRegistry(store).binding(function);
    if (!binding) binding = defaultBinding(function);
    if (const auto* tap = binding ? binding->asModifierTap() : nullptr) {
        switch (tap->slot) {
            case ModifierKeySlot::leftShift: return "左 Shift";
            case ModifierKeySlot::controlPair: return "左右 Control";
            case ModifierKeySlot::caps: return "Caps Lock";
            case ModifierKeySlot::rightOption: return "右 Option";
            case ModifierKeySlot::rightCommand: return "右 Command";
            case ModifierKeySlot::rightControl: return "右 Control";
            case ModifierKeySlot::rightShift: return "右 Shift";
        }
    }
    return "触发键";
}

}  // namespace sivo
