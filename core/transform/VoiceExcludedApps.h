#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sivo {

// Applications in which the voice key keeps its ordinary meaning, by bundle
// identifier. Entries are trimmed, non-empty and unique ignoring letter case; each
// keeps the case in which it was first added. Stored in the preferences as the
// identifiers joined with ",".
class VoiceExcludedApps {
public:
    // The preferences key that holds `storageValue()`.
    static constexpr std::string_view preferenceKey = "sivo.voice.excludedApps";

    VoiceExcludedApps() = default;
    explicit VoiceExcludedApps(const std::vector<std::string>& bundleIDs);
    // Splits at "," (empty pieces dropped), then as from a list.
    static VoiceExcludedApps fromStorageValue(std::string_view storageValue);

    const std::vector<std::string>& bundleIDs() const { return bundleIDs_; }
    std::string storageValue() const;

    // Adds the trimmed identifier at the end; false when it is empty, already listed
    // or not storable.
    bool insert(std::string_view bundleID);
    // Whether an identifier survives the stored line unchanged: not empty, no ",",
    // white space or control characters (they would split or corrupt the line).
    static bool isStorable(std::string_view bundleID);
    // Compares ignoring case, without trimming; nothing and "" are never listed.
    bool contains(std::optional<std::string_view> bundleID) const;
    // Removes every entry equal to the argument ignoring case, without trimming.
    void remove(std::string_view bundleID);

    bool operator==(const VoiceExcludedApps&) const = default;

private:
    std::vector<std::string> bundleIDs_;
};

}  // namespace sivo
