#include "core/engineconfig/RimeManagedBlock.h"

#include "platform/base/Text.h"

namespace sivo {

namespace {

struct Line {
    std::string text;  // without the CR of a CR LF line end
    bool cr = false;
};

struct Lines {
    std::vector<Line> lines;
    bool crlf = false;  // the text's first line end is CR LF
};

Lines split(std::string_view text) {
    Lines out;
    std::size_t firstLF = text.find('\n');
    out.crlf = firstLF != std::string_view::npos && firstLF > 0 && text[firstLF - 1] == '\r';
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
        Line line;
        line.cr = !piece.empty() && piece.back() == '\r';
        if (line.cr) piece.remove_suffix(1);
        line.text = std::string(piece);
        out.lines.push_back(std::move(line));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

std::string join(const std::vector<Line>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i].text;
        if (lines[i].cr) out += '\r';
    }
    return out;
}

bool startsWithAny(const std::string& text, const std::vector<std::string>& prefixes) {
    for (const auto& prefix : prefixes)
        if (text.starts_with(prefix)) return true;
    return false;
}

std::optional<std::size_t> keyLine(std::string_view key, const std::vector<Line>& lines) {
    std::string wanted = std::string(key) + ":";
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (RimeManagedBlock::trimmed(lines[i].text) == wanted) return i;
    return std::nullopt;
}

// The end (exclusive) of the mapping whose key line is at `i`.
std::size_t blockEnd(std::size_t i, const std::vector<Line>& lines) {
    const std::size_t keyIndent = RimeManagedBlock::indent(lines[i].text);
    std::size_t end = lines.size();
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
        if (RimeManagedBlock::isBlankOrComment(lines[j].text)) continue;
        if (RimeManagedBlock::indent(lines[j].text) <= keyIndent) {
            end = j;
            break;
        }
    }
    while (end > i + 1 && RimeManagedBlock::isBlankOrComment(lines[end - 1].text)) --end;
    return end;
}

// The top-level "patch:" line, also when a comment follows it: appending a second
// "patch:" instead would make the engine drop everything under the first.
bool isPatchLine(std::string_view line) {
    std::string t = RimeManagedBlock::trimmed(line);
    if (!t.starts_with("patch:")) return false;
    std::string_view rest = std::string_view(t).substr(6);
    if (rest.empty()) return true;
    if (rest.front() != ' ' && rest.front() != '\t') return false;
    return text::trimWhitespace(rest).starts_with("#");
}

}  // namespace

std::string RimeManagedBlock::trimmed(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return text::trimWhitespace(line);
}

std::size_t RimeManagedBlock::indent(std::string_view line) {
    std::size_t count = 0;
    while (count < line.size() && line[count] == ' ') ++count;
    return count;
}

bool RimeManagedBlock::isBlankOrComment(std::string_view line) {
    std::string t = trimmed(line);
    return t.empty() || t.front() == '#';
}

std::string RimeManagedBlock::merge(const std::vector<std::string>& block, std::string_view text,
                                    std::string_view beginMarker, std::string_view endMarker,
                                    const std::vector<std::string>& ownedKeyPrefixes, std::string_view fileHeader) {
    Lines parsed = split(text);
    const auto& lines = parsed.lines;

    // A begin marker after the last end marker lost its end marker to a hand edit:
    // only the marker goes, not the user's lines that follow it.
    std::size_t lastEnd = lines.size();
    for (std::size_t i = lines.size(); i-- > 0;)
        if (lines[i].text == endMarker) {
            lastEnd = i;
            break;
        }

    std::vector<Line> kept;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.text == beginMarker) {
            if (lastEnd != lines.size() && i < lastEnd) inside = true;
            continue;
        }
        if (line.text == endMarker) {
            inside = false;
            continue;
        }
        if (inside) continue;
        if (startsWithAny(trimmed(line.text), ownedKeyPrefixes)) continue;
        kept.push_back(line);
    }
    while (!kept.empty() && kept.back().text.empty()) kept.pop_back();

    const bool cr = parsed.crlf;
    std::vector<Line> blockLines;
    for (const auto& line : block) blockLines.push_back({line, cr});

    std::vector<Line> result;
    bool placed = false;
    if (!kept.empty()) {
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (isPatchLine(kept[i].text)) {
                result = kept;
                result.insert(result.begin() + static_cast<std::ptrdiff_t>(i) + 1, blockLines.begin(),
                              blockLines.end());
                placed = true;
                break;
            }
        }
        if (!placed) {
            bool allBlank = true;
            for (const auto& line : kept)
                if (!trimmed(line.text).empty()) allBlank = false;
            if (!allBlank) {
                result = kept;
                result.push_back({"patch:", cr});
                result.insert(result.end(), blockLines.begin(), blockLines.end());
                placed = true;
            }
        }
    }
    if (!placed) {
        result = {{std::string(fileHeader), cr}, {"patch:", cr}};
        result.insert(result.end(), blockLines.begin(), blockLines.end());
    }
    return join(result) + "\n";
}

std::string RimeManagedBlock::strippingOwnedKeys(std::string_view text, const std::vector<std::string>& prefixes) {
    Lines parsed = split(text);
    std::vector<Line> kept;
    for (auto& line : parsed.lines)
        if (!startsWithAny(trimmed(line.text), prefixes)) kept.push_back(std::move(line));
    return join(kept);
}

std::optional<std::vector<std::string>> RimeManagedBlock::mappingBlock(std::string_view key, std::string_view text) {
    Lines parsed = split(text);
    auto index = keyLine(key, parsed.lines);
    if (!index) return std::nullopt;
    std::vector<std::string> out;
    for (std::size_t i = *index, end = blockEnd(*index, parsed.lines); i < end; ++i)
        out.push_back(parsed.lines[i].text);
    return out;
}

std::string RimeManagedBlock::removingMappingBlock(std::string_view key, std::string_view text) {
    Lines parsed = split(text);
    auto index = keyLine(key, parsed.lines);
    if (!index) return std::string(text);
    auto& lines = parsed.lines;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*index),
                lines.begin() + static_cast<std::ptrdiff_t>(blockEnd(*index, lines)));
    return join(lines);
}

}  // namespace sivo
