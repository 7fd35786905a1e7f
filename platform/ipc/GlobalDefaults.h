#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/Result.h"

namespace sivo {

// The global domain of the user's defaults ("AppleInterfaceStyle" and the like),
// kept as a property list at ~/Library/Preferences/.GlobalPreferences.plist. Read
// whole on every call.
struct GlobalDefaults {
    static std::filesystem::path file();
    // Whether the domain exists (the file reads as a dictionary).
    static bool domainExists();
    // The value under `key` when it is a string.
    static std::optional<std::string> string(const std::string& key);

    // Writers for the settings of a desktop session and for tests.
    static Result<void> setString(const std::string& key, const std::string& value);
    static Result<void> setInteger(const std::string& key, std::int64_t value);
    static Result<void> remove(const std::string& key);
};

}  // namespace sivo
