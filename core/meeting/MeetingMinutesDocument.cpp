#include "core/meeting/MeetingMinutesDocument.h"

#include <unicode/uchar.h>

#include <array>
#include <string_view>

#include "platform/base/Text.h"

namespace sivo {
namespace {

constexpr std::array<std::string_view, 4> kListMarkers{"- ", "* ", "+ ", "• "};
constexpr std::array<std::string_view, 6> kNoAction{"无", "没有", "暂无", "无待办", "暂无待办", "无明确待办"};

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string join(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += separator;
        out += lines[i];
    }
    return out;
}

std::vector<std::string> splitAtLineFeeds(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (true) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(begin));
            return lines;
        }
        lines.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
}

bool isNumberCharacter(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

MeetingMinutesDocument::MeetingMinutesDocument(const std::string& markdown) : rawMarkdown_(markdown) {
    std::string unified;
    unified.reserve(markdown.size());
    for (std::size_t i = 0; i < markdown.size(); ++i) {
        if (markdown[i] == '\r' && i + 1 < markdown.size() && markdown[i + 1] == '\n') continue;
        unified.push_back(markdown[i]);
    }

    std::vector<std::string> preambleLines;
    std::vector<std::string> bodyLines;
    std::optional<std::string> openTitle;
    auto closeSection = [&] {
        if (!openTitle) return;
        sections_.push_back({*openTitle, text::trimWhitespaceAndNewlines(join(bodyLines, "\n"))});
        bodyLines.clear();
        openTitle.reset();
    };

    for (auto& line : splitAtLineFeeds(unified)) {
        if (!title_ && startsWith(line, "# ")) {
            // An empty title line is dropped; a later one may still give the title.
            auto heading = text::trimWhitespace(std::string_view(line).substr(2));
            if (!heading.empty()) title_ = std::move(heading);
        } else if (startsWith(line, "## ")) {
            closeSection();
            openTitle = text::trimWhitespace(std::string_view(line).substr(3));
        } else if (openTitle) {
            bodyLines.push_back(std::move(line));
        } else {
            preambleLines.push_back(std::move(line));
        }
    }
    closeSection();
    preamble_ = text::trimWhitespaceAndNewlines(join(preambleLines, "\n"));

    std::vector<std::string> plain;
    if (title_) plain.push_back(*title_);
    plain.push_back(preamble_);
    for (const auto& section : sections_) {
        plain.push_back(section.title);
        plain.push_back(section.body);
    }
    plainText_ = join(plain, "\n");

    for (const auto& section : sections_) {
        if (contains(section.title, "结论") || contains(section.title, "决定")) {
            conclusionItems_ = items(section.body);
            break;
        }
    }
    for (const auto& section : sections_) {
        if (contains(section.title, "待办") || contains(section.title, "行动项")) {
            for (auto& item : items(section.body)) {
                if (!meansNoAction(item)) actionItems_.push_back(std::move(item));
            }
            break;
        }
    }
}

std::vector<std::string> MeetingMinutesDocument::items(const std::string& body) {
    std::vector<std::string> result;
    std::vector<std::string> paragraph;
    auto flush = [&] {
        auto joined = text::trimWhitespaceAndNewlines(join(paragraph, " "));
        if (!joined.empty()) result.push_back(std::move(joined));
        paragraph.clear();
    };
    for (const auto& rawLine : splitAtLineFeeds(body)) {
        auto line = text::trimWhitespace(rawLine);
        if (line.empty()) {
            flush();
        } else if (auto item = stripListMarker(line)) {
            // Every list line is an item of its own.
            flush();
            if (!item->empty()) result.push_back(std::move(*item));
        } else {
            paragraph.push_back(std::move(line));
        }
    }
    flush();
    return result;
}

std::optional<std::string> MeetingMinutesDocument::stripListMarker(const std::string& line) {
    for (auto marker : kListMarkers) {
        if (startsWith(line, marker)) return text::trimWhitespace(std::string_view(line).substr(marker.size()));
    }
    // A number followed by ". " or "、"; "10.x" and "1)" are no list items.
    auto scalars = text::toCodePoints(line);
    std::size_t digits = 0;
    while (digits < scalars.size() && isNumberCharacter(scalars[digits])) ++digits;
    if (digits == 0) return std::nullopt;
    std::u32string_view rest = std::u32string_view(scalars).substr(digits);
    if (rest.substr(0, 2) == U". ") return text::trimWhitespace(text::fromCodePoints(rest.substr(2)));
    if (rest.substr(0, 1) == U"、") return text::trimWhitespace(text::fromCodePoints(rest.substr(1)));
    return std::nullopt;
}

bool MeetingMinutesDocument::meansNoAction(const std::string& item) {
    std::u32string kept;
    for (char32_t c : text::toCodePoints(item)) {
        auto scalar = static_cast<UChar32>(c);
        if (u_isUWhiteSpace(scalar) || text::isWhitespaceOrNewline(c) || (U_GET_GC_MASK(scalar) & U_GC_P_MASK)) {
            continue;
        }
        kept.push_back(c);
    }
    auto reduced = text::fromCodePoints(kept);
    for (auto word : kNoAction) {
        if (reduced == word) return true;
    }
    return false;
}

}  // namespace sivo
