#include "core/engineconfig/CandidateLayout.h"

#include "core/engineconfig/RimeManagedBlock.h"

namespace sivo {

namespace {
const std::vector<std::string>& ownedKeyPrefixes() {
    static const std::vector<std::string> prefixes{"menu/page_size"};
    return prefixes;
}
}  // namespace

int CandidateLayout::clamped(int value) {
    if (value < minPageSize) return minPageSize;
    if (value > maxPageSize) return maxPageSize;
    return value;
}

std::vector<std::string> CandidateLayout::blockLines() const {
    return {std::string(beginMarker), "  menu/page_size: " + std::to_string(pageSize_), std::string(endMarker)};
}

std::string CandidateLayout::merged(std::string_view text) const {
    return RimeManagedBlock::merge(blockLines(), text, beginMarker, endMarker, ownedKeyPrefixes(), fileHeader);
}

std::string CandidateLayout::strippingSchemaOverride(std::string_view text) {
    return RimeManagedBlock::strippingOwnedKeys(text, ownedKeyPrefixes());
}

}  // namespace sivo
