#include "core/prefs/KeyBindingRegistry.h"

#include <algorithm>

#include "platform/ipc/DistributedNotificationCenter.h"

namespace sivo {

namespace {

using Map = PreferencesStore::Map;

// The stored binding of `function` as the readers see it: the default when the
// value is absent or unreadable, nothing when it is "none".
std::optional<KeyBinding> resolve(const Map& preferences, BindableFunction function) {
    auto found = preferences.find(storageKey(function));
    if (found != preferences.end()) {
        if (auto stored = KeyBindingRegistry::deserialize(found->second)) return stored->binding();
    }
    return defaultBinding(function);
}

bool applyMigration(Map& preferences) {
    auto migrated = KeyBindingRegistry::migrate(preferences);
    if (!migrated) return false;
    preferences = std::move(*migrated);
    return true;
}

}  // namespace

const std::string& KeyBindingRegistry::keyBindingsDidChange() {
    static const std::string name = "com.tolm.sivo.keyBindingsDidChange";
    return name;
}

void KeyBindingRegistry::postKeyBindingsDidChange() {
    DistributedNotificationCenter::shared().post(keyBindingsDidChange());
}

PreferencesStore::Map KeyBindingRegistry::migratedPreferences() const {
    Map preferences = store_.load();
    if (!migrate(preferences)) return preferences;
    // Migrate under the store's lock, on what is in the file by then.
    auto updated = store_.update(applyMigration);
    if (updated) return std::move(*updated);
    // The store has logged the failure; the legacy keys stay and the next read
    // tries again. This read already answers in the new layout.
    applyMigration(preferences);
    return preferences;
}

std::optional<KeyBinding> KeyBindingRegistry::binding(BindableFunction function) const {
    return resolve(migratedPreferences(), function);
}

Result<std::vector<BindableFunction>> KeyBindingRegistry::setBinding(const std::optional<KeyBinding>& binding,
                                                                     BindableFunction function) const {
    std::vector<BindableFunction> conflicts;
    // Migration, conflict check and write happen on one locked read of the file,
    // so a binding the other program stored meanwhile is checked against too.
    auto updated = store_.update([&](Map& preferences) {
        bool migrated = applyMigration(preferences);
        if (!binding) {
            preferences.insert_or_assign(storageKey(function), serialize(StoredBinding::unbound()));
            return true;
        }
        std::map<BindableFunction, KeyBinding> existing;
        for (auto other : kAllBindableFunctions) {
            if (other == function) continue;
            if (auto current = resolve(preferences, other)) existing.emplace(other, std::move(*current));
        }
        conflicts = conflictingFunctions(*binding, function, existing);
        if (!conflicts.empty()) return migrated;
        preferences.insert_or_assign(storageKey(function), serialize(StoredBinding::bound(*binding)));
        return true;
    });
    // A refusal stands even when only the migration's write failed with it.
    if (!updated && conflicts.empty()) return updated.error();
    return conflicts;
}

std::set<KeyClaim> KeyBindingRegistry::claims(BindableFunction function, const KeyBinding& binding) {
    std::set<KeyClaim> result;
    if (function == BindableFunction::capsLock) return result;  // Caps Lock never collides
    if (auto tap = binding.asModifierTap()) {
        for (auto modifier : physicalModifiers(tap->slot)) result.insert(KeyClaim::bareModifier(modifier));
    } else if (auto key = binding.asComposeKey()) {
        result.insert(KeyClaim::composeKey(key->keyName));
    } else if (auto chord = binding.asChord()) {
        result.insert(KeyClaim::chord(chord->keyCode, chord->carbonModifiers));
    }
    return result;
}

std::vector<BindableFunction> KeyBindingRegistry::conflictingFunctions(
    const KeyBinding& binding, BindableFunction function, const std::map<BindableFunction, KeyBinding>& existing) {
    std::vector<BindableFunction> result;
    const auto wanted = claims(function, binding);
    if (wanted.empty()) return result;
    for (const auto& [other, otherBinding] : existing) {
        if (other == function) continue;
        const auto held = claims(other, otherBinding);
        bool shared =
            std::any_of(held.begin(), held.end(), [&](const KeyClaim& claim) { return wanted.contains(claim); });
        if (shared) result.push_back(other);
    }
    std::sort(result.begin(), result.end(),
              [](BindableFunction a, BindableFunction b) { return rawValue(a) < rawValue(b); });
    return result;
}

std::string KeyBindingRegistry::serialize(const StoredBinding& stored) {
    if (!stored.isBound()) return "none";
    const KeyBinding& binding = *stored.binding();
    if (auto tap = binding.asModifierTap()) return "modifier:" + std::string(rawValue(tap->slot));
    if (auto key = binding.asComposeKey()) return "compose:" + key->keyName;
    const auto& chord = *binding.asChord();
    return "chord:" + std::to_string(chord.keyCode) + ":" + std::to_string(chord.carbonModifiers) + ":" + chord.label;
}

std::optional<std::uint32_t> KeyBindingRegistry::parseUInt32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<KeyBindingRegistry::StoredBinding> KeyBindingRegistry::deserialize(std::string_view text) {
    if (text == "none") return StoredBinding::unbound();
    const auto colon = text.find(':');
    const std::string_view prefix = text.substr(0, colon);
    // What follows "<prefix>:"; empty when there is no colon at all.
    const std::string_view rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);

    if (prefix == "modifier") {
        auto slot = modifierKeySlot(rest);
        if (!slot) return std::nullopt;
        return StoredBinding::bound(KeyBinding::modifierTap(*slot));
    }
    if (prefix == "compose") {
        if (rest.empty()) return std::nullopt;
        return StoredBinding::bound(KeyBinding::composeKey(std::string(rest)));
    }
    if (prefix == "chord") {
        // "chord", key code, mask, label: the label keeps any further colons.
        if (colon == std::string_view::npos) return std::nullopt;
        const auto second = rest.find(':');
        if (second == std::string_view::npos) return std::nullopt;
        const auto third = rest.find(':', second + 1);
        if (third == std::string_view::npos) return std::nullopt;
        auto keyCode = parseUInt32(rest.substr(0, second));
        auto modifiers = parseUInt32(rest.substr(second + 1, third - second - 1));
        if (!keyCode || !modifiers) return std::nullopt;
        return StoredBinding::bound(KeyBinding::chord(*keyCode, *modifiers, std::string(rest.substr(third + 1))));
    }
    return std::nullopt;
}

}  // namespace sivo
