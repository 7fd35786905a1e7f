#include "core/transform/VoiceExcludedApps.h"

#include <algorithm>

#include "platform/base/Text.h"

namespace sivo {
namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) { return text::lowercased(a) == text::lowercased(b); }

}  // namespace

VoiceExcludedApps::VoiceExcludedApps(const std::vector<std::string>& bundleIDs) {
    for (const auto& id : bundleIDs) insert(id);
}

VoiceExcludedApps VoiceExcludedApps::fromStorageValue(std::string_view storageValue) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= storageValue.size()) {
        std::size_t comma = storageValue.find(',', start);
        if (comma == std::string_view::npos) comma = storageValue.size();
        if (comma > start) pieces.emplace_back(storageValue.substr(start, comma - start));
        start = comma + 1;
    }
    return VoiceExcludedApps(pieces);
}

std::string VoiceExcludedApps::storageValue() const {
    std::string joined;
    for (const auto& id : bundleIDs_) {
        if (!joined.empty()) joined += ',';
        joined += id;
    }
    return joined;
}

bool VoiceExcludedApps::insert(std::string_view bundleID) {
    std::string trimmed = text::trimWhitespaceAndNewlines(bundleID);
    if (!isStorable(trimmed) || contains(trimmed)) return false;
    bundleIDs_.push_back(std::move(trimmed));
    return true;
}

bool VoiceExcludedApps::isStorable(std::string_view bundleID) {
    if (bundleID.empty() || !text::isValidUtf8(bundleID)) return false;
    for (char32_t c : text::toCodePoints(bundleID)) {
        if (c == U',' || text::isWhitespaceOrNewline(c) || c < 0x20 || (c >= 0x7f && c < 0xa0)) return false;
        // Format characters such as the line and paragraph separators.
        if (c == 0x2028 || c == 0x2029) return false;
    }
    return true;
}

bool VoiceExcludedApps::contains(std::optional<std::string_view> bundleID) const {
    if (!bundleID || bundleID->empty()) return false;
    const std::string wanted = text::lowercased(*bundleID);
    return std::any_of(bundleIDs_.begin(), bundleIDs_.end(),
                       [&](const std::string& id) { return text::lowercased(id) == wanted; });
}

void VoiceExcludedApps::remove(std::string_view bundleID) {
    std::erase_if(bundleIDs_, [&](const std::string& id) { return equalIgnoringCase(id, bundleID); });
}

}  // namespace sivo
