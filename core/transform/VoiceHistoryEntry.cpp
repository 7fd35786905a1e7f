#include "core/transform/VoiceHistoryEntry.h"

#include "platform/base/Text.h"

namespace sivo {
namespace {

// The four escaped characters are ASCII and never occur inside a multi-byte UTF-8
// sequence, so walking bytes is walking Unicode scalars.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// Walks scalars, not grapheme clusters: an escaped TAB followed by a combining mark
// ("\t" + U+0301) must come back as a TAB, not as a "t" the mark clings to.
std::string unescape(std::string_view column) {
    std::string out;
    out.reserve(column.size());
    bool pending = false;
    for (char c : column) {
        if (!pending) {
            if (c == '\\') {
                pending = true;
            } else {
                out += c;
            }
            continue;
        }
        pending = false;
        switch (c) {
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: out += c;  // also a second backslash
        }
    }
    // A lone backslash at the very end is dropped.
    return out;
}

}  // namespace

std::string VoiceHistory::serialize(const VoiceHistoryEntry& entry) {
    return dates::iso8601(entry.at) + '\t' + escape(entry.text);
}

std::optional<VoiceHistoryEntry> VoiceHistory::parseLine(std::string_view line) {
    const std::string trimmed = text::trimWhitespace(line);
    if (trimmed.empty() || trimmed.front() == '#') return std::nullopt;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    const auto at = dates::parseISO8601(text::trimWhitespace(line.substr(0, tab)));
    if (!at) return std::nullopt;
    std::string body = unescape(line.substr(tab + 1));
    if (body.empty()) return std::nullopt;
    return VoiceHistoryEntry{*at, std::move(body)};
}

std::vector<VoiceHistoryEntry> VoiceHistory::parseFile(std::string_view file) {
    std::vector<VoiceHistoryEntry> entries;
    std::size_t start = 0;
    while (start < file.size()) {
        std::size_t end = file.find('\n', start);
        if (end == std::string_view::npos) end = file.size();
        if (end > start) {
            if (auto entry = parseLine(file.substr(start, end - start))) entries.push_back(std::move(*entry));
        }
        start = end + 1;
    }
    return entries;
}

}  // namespace sivo
