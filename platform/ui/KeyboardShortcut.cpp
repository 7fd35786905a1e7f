#include "platform/ui/KeyboardShortcut.h"

#include <nlohmann/json.hpp>

#include "platform/base/Text.h"

namespace sivo::ui {

namespace {

constexpr std::uint64_t kModifiers = Event::shift | Event::control | Event::option | Event::command;

// Control and command count as one modifier.
std::uint64_t normalized(std::uint64_t flags) {
    flags &= kModifiers;
    if (flags & Event::control) flags = (flags & ~Event::control) | Event::command;
    return flags;
}

}  // namespace

KeyboardShortcutView::KeyboardShortcutView(ViewPtr child, std::string key, std::uint64_t modifiers)
    : ModifierView(std::move(child)), key_(text::lowercased(key)), modifiers_(normalized(modifiers)) {}

bool KeyboardShortcutView::matches(const Event& e) const {
    return e.type == Event::Type::keyDown && normalized(e.modifierFlags) == modifiers_ &&
           text::lowercased(e.characters) == key_;
}

void KeyboardShortcutView::describe(nlohmann::json& j) const {
    j["key"] = key_;
    j["modifiers"] = modifiers_;
}

ViewPtr keyboardShortcut(ViewPtr child, std::string key, std::uint64_t modifiers) {
    return std::make_shared<KeyboardShortcutView>(std::move(child), std::move(key), modifiers);
}

}  // namespace sivo::ui
