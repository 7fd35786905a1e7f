#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Event.h"
#include "platform/ui/ModifierViews.h"

namespace sivo::ui {

// A key with modifiers that presses the child (a button) from anywhere in its
// window, while the child is in the tree and enabled. The command modifier also
// answers to Control, its form on Linux keyboards (Ctrl+S for command-S).
class KeyboardShortcutView final : public ModifierView {
public:
    KeyboardShortcutView(ViewPtr child, std::string key, std::uint64_t modifiers);
    const char* kind() const override { return "keyboardShortcut"; }
    bool matches(const Event& e) const;
    // Presses the child; false when it did not act (disabled).
    bool perform() const { return content()->performTap(); }

protected:
    void describe(nlohmann::json& j) const override;

private:
    std::string key_;
    std::uint64_t modifiers_;
};

ViewPtr keyboardShortcut(ViewPtr child, std::string key, std::uint64_t modifiers = Event::command);

}  // namespace sivo::ui
