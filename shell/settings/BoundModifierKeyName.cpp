#include "shell/settings/BoundModifierKeyName.h"

#include "core/prefs/KeyBindingRegistry.h"
#include "core/prefs/ModifierKeySlot.h"

namespace sivo {

std::string boundModifierKeyName(BindableFunction function, const PreferencesStore& store) {
    auto binding = KeyBindingRegistry(store).binding(function);
    if (!binding) binding = defaultBinding(function);
    if (const auto* tap = binding ? binding->asModifierTap() : nullptr) return std::string(displayName(tap->slot));
    return "触发键";
}

}  // namespace sivo
