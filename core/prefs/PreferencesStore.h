#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Result.h"

namespace sivo {

// The one settings store of both programs: a flat JSON object of string keys and
// string values in Library/Sivo/preferences.json. Nothing is cached: every read
// decodes the whole file again, so a value written by the other program is seen
// at the next read. A store object only names the file; copies are cheap.
//
// Writers hold an advisory lock (flock on "preferences.json.lock" beside the file)
// from their read to their atomic replace, so the two programs do not lose each
// other's updates. A file that exists but cannot be decoded reads as empty and is
// kept aside as "preferences.json.corrupt-<stamp>" before anything replaces it.
class PreferencesStore {
public:
    using Map = std::map<std::string, std::string>;

    // The user's file: <home>/Library/Sivo/preferences.json.
    PreferencesStore();
    explicit PreferencesStore(std::filesystem::path file);

    const std::filesystem::path& url() const { return file_; }

    // The whole map; empty when the file is missing, unreadable, not JSON or holds
    // a member that is not a string. Never fails.
    Map load() const;

    // The key's value, or nothing when the key is absent.
    std::optional<std::string> string(std::string_view key) const;

    // Read-modify-write of one key (adding or replacing) under the lock.
    Result<void> set(std::string_view key, std::string_view value) const;

    // Replaces the whole file with `map` (used by the key-binding migration).
    Result<void> save(const Map& map) const;

    // Loads, lets `change` edit the map and saves it, all under the lock. `change`
    // returns false to leave the file untouched. Gives the map as it now stands.
    Result<Map> update(const std::function<bool(Map&)>& change) const;

    // The file's exact text: pretty-printed, keys in ascending order, one member
    // per line, "/" written as "\/". Nothing for a key or value that is not
    // valid UTF-8.
    static std::optional<std::string> encode(const Map& map);
    // A JSON object whose members are all strings, else nothing.
    static std::optional<Map> decode(std::string_view bytes);

private:
    std::filesystem::path file_;
};

}  // namespace sivo
