#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/prefs/BindableFunction.h"
#include "core/prefs/KeyBinding.h"
#include "core/prefs/PreferencesStore.h"
#include "platform/base/Result.h"

namespace sivo {

// Reads, writes, migrates and conflict-checks the key bindings kept in the
// preferences, one binding string per function under its storage key:
//   "none"                            no key at all (the default does not apply)
//   "modifier:<slot>"                 e.g. "modifier:rightOption"
//   "compose:<engine key name>"       e.g. "compose:grave"
//   "chord:<key code>:<mask>:<label>" e.g. "chord:46:2048:⌥M"
// Nothing is cached; every call reads the preferences file again.
class KeyBindingRegistry {
public:
    // The parsed form of one stored value.
    class StoredBinding {
    public:
        static StoredBinding bound(KeyBinding binding) { return StoredBinding(std::move(binding)); }
        static StoredBinding unbound() { return StoredBinding(std::nullopt); }

        bool isBound() const { return binding_.has_value(); }
        // The binding, or nothing for `unbound`.
        const std::optional<KeyBinding>& binding() const { return binding_; }
        bool operator==(const StoredBinding&) const = default;

    private:
        explicit StoredBinding(std::optional<KeyBinding> binding) : binding_(std::move(binding)) {}
        std::optional<KeyBinding> binding_;
    };

    // Posted by whoever changed the voice, translate or meeting binding (never by
    // setBinding itself); carries nothing but its name.
    static const std::string& keyBindingsDidChange();
    static void postKeyBindingsDidChange();
    // The preference that holds the engine's action for the language-switch key.
    static constexpr std::string_view languageComposeKey = "sivo.keyboard.langCompose";

    KeyBindingRegistry() = default;  // the user's preferences file
    explicit KeyBindingRegistry(PreferencesStore store) : store_(std::move(store)) {}

    // The current binding; nothing when the function is unbound. A missing or
    // unreadable value gives the function's default.
    std::optional<KeyBinding> binding(BindableFunction function) const;

    // Stores `binding` (nothing stores "none") unless it would take a key another
    // function holds. An empty list means it was stored; otherwise the list names
    // the conflicting functions and nothing was stored. A failed write is an Error.
    Result<std::vector<BindableFunction>> setBinding(const std::optional<KeyBinding>& binding,
                                                     BindableFunction function) const;

    // The functions in `existing` (other than `function`) whose keys collide with
    // `binding`, sorted by raw value.
    static std::vector<BindableFunction> conflictingFunctions(const KeyBinding& binding, BindableFunction function,
                                                              const std::map<BindableFunction, KeyBinding>& existing);
    // What `binding` occupies when bound to `function` (Caps Lock claims nothing).
    static std::set<KeyClaim> claims(BindableFunction function, const KeyBinding& binding);

    static std::string serialize(const StoredBinding& stored);
    // Nothing for a string that is not one of the forms above.
    static std::optional<StoredBinding> deserialize(std::string_view text);

    // Turns the older layout's keys into binding strings and removes them; nothing
    // when the map holds no legacy key. Reads and writes no file.
    static std::optional<PreferencesStore::Map> migrate(const PreferencesStore::Map& preferences);

    // Decimal unsigned 32-bit number with an optional leading "+".
    static std::optional<std::uint32_t> parseUInt32(std::string_view text);

private:
    PreferencesStore::Map migratedPreferences() const;

    PreferencesStore store_;
};

}  // namespace sivo
