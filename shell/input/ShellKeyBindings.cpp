#include "shell/input/ShellKeyBindings.h"

#include "core/prefs/KeyBindingRegistry.h"
#include "platform/imk/InputMethodKit.h"
#include "platform/imk/KeyCodes.h"
#include "platform/ipc/DistributedNotificationCenter.h"

namespace sivo {

ShellKeyBindings& ShellKeyBindings::shared() {
    static ShellKeyBindings instance;
    return instance;
}

std::optional<ShellKeyBindings::Resolved> ShellKeyBindings::resolve(const std::optional<KeyBinding>& binding) {
    if (!binding) return std::nullopt;
    const auto* tap = binding->asModifierTap();
    if (!tap) return std::nullopt;
    switch (tap->slot) {
        case ModifierKeySlot::rightOption:
            return Resolved{imk::keyCode::rightOption, imk::flags::option, imk::flags::option};
        case ModifierKeySlot::rightCommand:
            return Resolved{imk::keyCode::rightCommand, imk::flags::command, imk::flags::command};
        case ModifierKeySlot::rightControl:
            return Resolved{imk::keyCode::rightControl, imk::flags::control, imk::flags::control};
        case ModifierKeySlot::rightShift:
            return Resolved{imk::keyCode::rightShift, imk::flags::shift, imk::flags::shift};
        case ModifierKeySlot::leftShift:
        case ModifierKeySlot::controlPair:
        case ModifierKeySlot::caps: break;
    }
    return std::nullopt;
}

std::optional<ShellKeyBindings::Resolved> ShellKeyBindings::voice() {
    ensureObserving();
    return voiceResolved_;
}

std::optional<ShellKeyBindings::Resolved> ShellKeyBindings::translate() {
    ensureObserving();
    return translateResolved_;
}

void ShellKeyBindings::ensureObserving() {
    if (observing_) return;
    observing_ = true;
    reload();
    observation_ = DistributedNotificationCenter::shared().addObserver(
        KeyBindingRegistry::keyBindingsDidChange(), [](const std::string&) { ShellKeyBindings::shared().reload(); });
}

void ShellKeyBindings::reload() {
    const KeyBindingRegistry registry;
    voiceResolved_ = resolve(registry.binding(BindableFunction::voice));
    translateResolved_ = resolve(registry.binding(BindableFunction::translate));
}

}  // namespace sivo
