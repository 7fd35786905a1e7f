#include "core/engineconfig/LexiconEntry.h"

#include "platform/base/Text.h"

namespace sivo {

std::optional<std::string> LexiconEntry::typingCode() const {
    std::string code;
    // Zs, TAB and the line breaks together are exactly Unicode's White_Space.
    for (char32_t c : text::toCodePoints(text::lowercased(reading))) {
        if (c == U'\'' || text::isWhitespaceOrNewline(c)) continue;
        if (c < U'a' || c > U'z') return std::nullopt;
        code.push_back(static_cast<char>(c));
    }
    if (code.empty()) return std::nullopt;
    return code;
}

}  // namespace sivo
