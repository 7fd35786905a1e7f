#include "core/engineconfig/SlashPunctuationPatch.h"

#include "core/engineconfig/RimeManagedBlock.h"
#include "platform/base/Text.h"

namespace sivo {

std::optional<std::string> SlashPunctuationPatch::readInitials(std::string_view schema) {
    constexpr std::string_view key = "initials:";
    std::size_t start = 0;
    while (start <= schema.size()) {
        std::size_t end = schema.find('\n', start);
        if (end == std::string_view::npos) end = schema.size();
        std::string line = RimeManagedBlock::trimmed(schema.substr(start, end - start));
        if (line.starts_with(key)) {
            std::string value = text::trimWhitespace(std::string_view(line).substr(key.size()));
            if (value.empty()) return std::nullopt;
            return value;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::vector<std::string> SlashPunctuationPatch::blockLines(std::string_view schemaInitials) {
    std::string initials;
    for (char c : schemaInitials)
        if (c != '/') initials.push_back(c);
    return {std::string(beginMarker), "  speller/initials: " + initials, std::string(endMarker)};
}

std::string SlashPunctuationPatch::merged(std::string_view schemaInitials, std::string_view text) {
    static const std::vector<std::string> owned{"speller/initials"};
    return RimeManagedBlock::merge(blockLines(schemaInitials), text, beginMarker, endMarker, owned, fileHeader);
}

}  // namespace sivo
