#include "core/engineconfig/CustomPhraseBlock.h"

#include <algorithm>

namespace sivo {

namespace {

std::vector<std::string> splitAtLF(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

void dropTrailingEmptyLines(std::vector<std::string>& lines) {
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
}

// A line as render() writes it: text TAB lower-case letters TAB 50.
bool isGeneratedLine(const std::string& line) {
    std::size_t first = line.find('\t');
    if (first == std::string::npos || first == 0) return false;
    std::size_t second = line.find('\t', first + 1);
    if (second == std::string::npos || second == first + 1) return false;
    for (std::size_t i = first + 1; i < second; ++i)
        if (line[i] < 'a' || line[i] > 'z') return false;
    return std::string_view(line).substr(second + 1) == CustomPhraseBlock::weight;
}

}  // namespace

std::vector<std::string> CustomPhraseBlock::render(const std::vector<LexiconEntry>& lexicon,
                                                   const std::vector<SnippetEntry>& snippets) {
    std::vector<std::string> lines;
    const std::string tail = "\t" + std::string(weight);
    for (const auto& entry : lexicon)
        if (auto code = entry.typingCode()) lines.push_back(entry.term + '\t' + *code + tail);
    for (const auto& snippet : snippets) lines.push_back(snippet.text + '\t' + snippet.code + tail);
    return lines;
}

std::string CustomPhraseBlock::merge(const std::vector<std::string>& block, std::string_view text) {
    std::vector<std::string> lines = splitAtLF(text);
    dropTrailingEmptyLines(lines);

    std::vector<std::string> region;
    if (!block.empty()) {
        region.emplace_back(beginMarker);
        region.insert(region.end(), block.begin(), block.end());
        region.emplace_back(endMarker);
    }

    auto begin = std::find(lines.begin(), lines.end(), beginMarker);
    if (begin != lines.end()) {
        auto end = std::find(begin, lines.end(), endMarker);
        if (end != lines.end()) {
            ++end;
        } else {
            // The end marker was deleted by hand: take only the marker and the
            // generated lines right under it, never the user's lines that follow.
            end = begin + 1;
            while (end != lines.end() && isGeneratedLine(*end)) ++end;
        }
        begin = lines.erase(begin, end);
        lines.insert(begin, region.begin(), region.end());
        dropTrailingEmptyLines(lines);
    } else {
        if (region.empty()) return std::string(text);
        if (!lines.empty()) lines.emplace_back();
        lines.insert(lines.end(), region.begin(), region.end());
    }

    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    out += '\n';
    return out;
}

}  // namespace sivo
