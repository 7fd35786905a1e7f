// The stored key bindings: one string per function in the preferences file, and
// the older layout's keys that the migration turns into them.
#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "core/prefs/KeyBindingRegistry.h"

using sivo::KeyBindingRegistry;
using sivo::fuzz::shown;

namespace {

// Legacy and current keys the migration looks at; the fuzzer mixes them with noise.
constexpr std::string_view kKeys[] = {
    "sivo.keyboard.shiftAction",   "sivo.keyboard.capsAction",
    "sivo.keyboard.controlAction", "sivo.keyboard.capsKeepsCapsLock",
    "sivo.meeting.hotkeyKeyCode",  "sivo.meeting.hotkeyModifiers",
    "sivo.meeting.hotkeyLabel",    "sivo.keyboard.langCompose",
    "sivo.keys.languageSwitch",    "sivo.keys.capsLock",
    "sivo.keys.meeting",           "sivo.keys.voice",
};

void checkStoredForm(std::string_view text) {
    auto stored = KeyBindingRegistry::deserialize(text);
    if (!stored) return;
    // What was understood is written back in a form that reads the same.
    std::string written = KeyBindingRegistry::serialize(*stored);
    auto again = KeyBindingRegistry::deserialize(written);
    FUZZ_CHECK(again.has_value(), "own form unreadable: " + shown(written) + " from " + shown(text));
    FUZZ_CHECK(*again == *stored, "round trip changed the binding: " + shown(text));
    FUZZ_CHECK(KeyBindingRegistry::serialize(*again) == written, "form not stable: " + shown(text));
    // Only a chord's numbers may be spelled otherwise ("+", leading zeros).
    FUZZ_CHECK(written.size() <= text.size(), "form grew: " + shown(text));
    if (!text.starts_with("chord:")) FUZZ_CHECK(written == text, "form changed: " + shown(text));
}

void checkNumber(std::string_view text) {
    auto parsed = KeyBindingRegistry::parseUInt32(text);
    std::string_view digits = text.starts_with("+") ? text.substr(1) : text;
    std::uint32_t expected = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), expected);
    bool valid =
        !digits.empty() && error == std::errc() && end == digits.data() + digits.size() && digits.front() != '-';
    FUZZ_CHECK(parsed.has_value() == valid, "number accepted or refused wrongly: " + shown(text));
    if (parsed) FUZZ_CHECK(*parsed == expected, "number misread: " + shown(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: checkStoredForm(rest); return 0;
        case 1: checkNumber(rest); return 0;
        default: break;
    }
    // The migration: once done it has nothing left to do, and every binding it
    // writes reads back.
    FuzzedDataProvider provider(data + 1, size - 1);
    sivo::PreferencesStore::Map preferences;
    while (provider.remaining_bytes() > 0) {
        std::string key = provider.ConsumeBool() ? std::string(provider.PickValueInArray(kKeys))
                                                 : provider.ConsumeRandomLengthString(32);
        preferences.insert_or_assign(std::move(key), provider.ConsumeRandomLengthString(48));
    }
    auto migrated = KeyBindingRegistry::migrate(preferences);
    if (!migrated) return 0;
    FUZZ_CHECK(!KeyBindingRegistry::migrate(*migrated).has_value(), "migration is not idempotent");
    for (const auto& [key, value] : *migrated) {
        if (preferences.count(key) && preferences.at(key) == value) continue;
        if (!key.starts_with("sivo.keys.")) continue;
        FUZZ_CHECK(KeyBindingRegistry::deserialize(value).has_value(),
                   "migration wrote an unreadable binding: " + key + " = " + shown(value));
    }
    return 0;
}
