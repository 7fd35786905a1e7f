#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sivo {

// The account's bearer token in <home>/Library/Sivo/credentials/sivo-account-token.
// The folder is private (0700) and the file is 0600 from the moment it exists.
// Nothing is cached: both programs read and write the same file.
struct AccountTokenStore {
    static std::filesystem::path tokenURL();

    // The token trimmed of white space and line breaks; nothing when the file is
    // missing, unreadable, not UTF-8 or blank.
    static std::optional<std::string> read();

    // Stores the trimmed token; nothing, empty or blank removes the file. Returns
    // whether the file now says what was asked. Never throws.
    static bool write(const std::optional<std::string>& token);

    // Removes the stored token only while it is still `token` (an answer about an
    // old token must not drop a newer one); whether it was removed.
    static bool removeIfStill(const std::string& token);
};

}  // namespace sivo
