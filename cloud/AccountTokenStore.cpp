#include "cloud/AccountTokenStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"

namespace sivo {

namespace {

// Writes and conditional removals of this process do not interleave.
std::mutex& storeMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

std::filesystem::path AccountTokenStore::tokenURL() {
    return paths::home() / "Library" / "Sivo" / "credentials" / "sivo-account-token";
}

std::optional<std::string> AccountTokenStore::read() {
    std::error_code error;
    auto bytes = AtomicFile::read(tokenURL(), error, 64 * 1024);
    if (!bytes || !text::isValidUtf8(*bytes)) return std::nullopt;
    auto token = text::trimWhitespaceAndNewlines(*bytes);
    if (token.empty()) return std::nullopt;
    return token;
}

bool AccountTokenStore::write(const std::optional<std::string>& token) {
    std::lock_guard lock(storeMutex());
    std::string trimmed = token ? text::trimWhitespaceAndNewlines(*token) : std::string();
    auto path = tokenURL();
    if (trimmed.empty()) {
        if (std::remove(path.c_str()) == 0) return true;
        return errno == ENOENT;
    }
    std::error_code error;
    if (!paths::ensurePrivateFolder(path.parent_path(), error)) return false;
    // The temporary file is created 0600 before the token goes in, so the secret
    // is never readable by others, not even for an instant.
    if (AtomicFile::write(path, trimmed, 0600)) return false;
    return ::chmod(path.c_str(), 0600) == 0;
}

bool AccountTokenStore::removeIfStill(const std::string& token) {
    std::lock_guard lock(storeMutex());
    if (read() != text::trimWhitespaceAndNewlines(token)) return false;
    return std::remove(tokenURL().c_str()) == 0;
}

}  // namespace sivo
