#include "core/transform/TransformIntent.h"

#include <algorithm>
#include <string>

#include "platform/base/Text.h"

namespace sivo {
namespace {

constexpr std::size_t kLongestWord = 32;

bool isWordScalar(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0x00C0 && c <= 0x024F) || c == U'\'' ||
           c == U'-' || c == 0x2019;
}

}  // namespace

TransformIntent TransformIntent::forLookup(std::string_view text) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty() || text::graphemeCount(trimmed) > kLongestWord) return translate;
    const std::u32string scalars = text::toCodePoints(trimmed);
    return std::all_of(scalars.begin(), scalars.end(), isWordScalar) ? define : translate;
}

}  // namespace sivo
