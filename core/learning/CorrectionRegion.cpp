#include "core/learning/CorrectionRegion.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/base/Text.h"

namespace sivo {
namespace {

// A text decomposed character by character, remembering where each character
// starts both in the decomposed form and in the original, so that a match found
// in the decomposed form can be cut from the original.
class CanonicalText {
public:
    explicit CanonicalText(std::string_view original) {
        auto bounds = text::graphemeBoundaries(original);
        originalBounds_ = bounds;
        decomposedBounds_.reserve(bounds.size());
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            decomposedBounds_.push_back(decomposed_.size());
            decomposed_ += text::nfd(original.substr(bounds[i], bounds[i + 1] - bounds[i]));
        }
        decomposedBounds_.push_back(decomposed_.size());
        if (originalBounds_.empty()) originalBounds_.push_back(0);
    }

    const std::string& decomposed() const { return decomposed_; }

    // Index of the character boundary at a decomposed offset, or npos when the
    // offset falls inside a character.
    std::size_t boundaryAt(std::size_t offset) const {
        auto found = std::lower_bound(decomposedBounds_.begin(), decomposedBounds_.end(), offset);
        if (found == decomposedBounds_.end() || *found != offset) return std::string::npos;
        return static_cast<std::size_t>(found - decomposedBounds_.begin());
    }

    std::size_t originalOffset(std::size_t boundary) const { return originalBounds_[boundary]; }

    // First / last match of `needle` (already decomposed) that starts and ends
    // on character boundaries: the boundary indices of its start and end.
    std::optional<std::pair<std::size_t, std::size_t>> findFirst(const std::string& needle) const {
        for (std::size_t at = decomposed_.find(needle); at != std::string::npos;
             at = decomposed_.find(needle, at + 1)) {
            if (auto match = aligned(at, needle.size())) return match;
        }
        return std::nullopt;
    }

    std::optional<std::pair<std::size_t, std::size_t>> findLast(const std::string& needle) const {
        if (needle.size() > decomposed_.size()) return std::nullopt;
        for (std::size_t at = decomposed_.rfind(needle); at != std::string::npos;
             at = at == 0 ? std::string::npos : decomposed_.rfind(needle, at - 1)) {
            if (auto match = aligned(at, needle.size())) return match;
        }
        return std::nullopt;
    }

private:
    std::optional<std::pair<std::size_t, std::size_t>> aligned(std::size_t at, std::size_t size) const {
        std::size_t start = boundaryAt(at);
        std::size_t end = boundaryAt(at + size);
        if (start == std::string::npos || end == std::string::npos) return std::nullopt;
        return std::make_pair(start, end);
    }

    std::string decomposed_;
    std::vector<std::size_t> decomposedBounds_;
    std::vector<std::size_t> originalBounds_;
};

bool canonicallyStartsWith(const std::string& text, const std::string& prefix) {
    CanonicalText canonical(text);
    std::string needle = text::nfd(prefix);
    return canonical.decomposed().compare(0, needle.size(), needle) == 0 &&
           canonical.boundaryAt(needle.size()) != std::string::npos;
}

bool canonicallyEndsWith(const std::string& text, const std::string& suffix) {
    CanonicalText canonical(text);
    std::string needle = text::nfd(suffix);
    const std::string& decomposed = canonical.decomposed();
    if (needle.size() > decomposed.size()) return false;
    std::size_t at = decomposed.size() - needle.size();
    return decomposed.compare(at, needle.size(), needle) == 0 && canonical.boundaryAt(at) != std::string::npos;
}

}  // namespace

std::optional<std::string> CorrectionRegion::locate(const std::string& readBack, const std::string& preContext,
                                                    const std::string& postContext) {
    std::string region = readBack;
    if (!preContext.empty()) {
        CanonicalText canonical(region);
        auto match = canonical.findFirst(text::nfd(preContext));
        if (!match) return std::nullopt;
        region = region.substr(canonical.originalOffset(match->second));
    }
    if (!postContext.empty()) {
        CanonicalText canonical(region);
        auto match = canonical.findLast(text::nfd(postContext));
        if (!match) return std::nullopt;
        return region.substr(0, canonical.originalOffset(match->first));
    }
    return region;
}

bool CorrectionRegion::isMeaningfulEdit(const std::string& original, const std::string& corrected) {
    if (original.empty() || corrected.empty()) return false;
    if (text::canonicallyEqual(original, corrected)) return false;
    if (canonicallyStartsWith(corrected, original)) return false;
    if (canonicallyEndsWith(corrected, original)) return false;
    return text::graphemeCount(corrected) <= 3 * text::graphemeCount(original) + 200;
}

}  // namespace sivo
