#include "core/engineconfig/FuzzyPinyin.h"

#include "core/engineconfig/RimeManagedBlock.h"
#include "platform/base/Text.h"

namespace sivo {

namespace {

struct PairInfo {
    std::string_view raw;
    std::string_view label;
    bool initial;
    bool builtIn;
    std::array<std::string_view, 2> rules;
};

const PairInfo& info(FuzzyPinyinPair pair) {
    static const PairInfo table[] = {
        {"z-zh", "z=zh", true, true, {"derive/^z([^h]*)/zh$1", "derive/^zh/z"}},
        {"c-ch", "c=ch", true, true, {"derive/^c([^h]*)/ch$1", "derive/^ch/c"}},
        {"s-sh", "s=sh", true, true, {"derive/^s([^h]*)/sh$1", "derive/^sh/s"}},
        {"n-l", "n=l", true, true, {"derive/^l/n", "derive/^n/l"}},
        {"l-r", "l=r", true, true, {"derive/^r/l", "derive/^l/r"}},
        {"r-y", "r=y", true, true, {"derive/^y/r", "derive/^r/y"}},
        {"f-h", "f=h", true, true, {"derive/^h/f", "derive/^f/h"}},
        {"g-k", "g=k", true, true, {"derive/^k/g", "derive/^g/k"}},
        {"an-ang", "an=ang", false, false, {"derive/(ā|á|ǎ|à|a)ng(.*)$/$1n$2", "derive/(ā|á|ǎ|à|a)n(.*)$/$1ng$2"}},
        {"en-eng", "en=eng", false, true, {"derive/(ē|é|ě|è|e)ng(.*)$/$1n$2", "derive/(ē|é|ě|è|e)n(.*)$/$1ng$2"}},
        {"in-ing", "in=ing", false, true, {"derive/(ī|í|ǐ|ì|i)ng(.*)$/$1n$2", "derive/(ī|í|ǐ|ì|i)n(.*)$/$1ng$2"}},
    };
    return table[static_cast<std::size_t>(pair)];
}

const std::string kAlgebraKey = "speller/algebra";

// The scheme's own fuzzy rules, as a named entry of its algebra patch list.
bool isBuiltInFuzzyEntry(const FuzzyPinyin::Entry& entry) {
    if (entry.empty() || entry.front().empty()) return false;
    std::string name = text::trimWhitespace(std::string_view(entry.front()).substr(1));
    constexpr std::string_view fuzzy = "模糊音";
    if (!name.starts_with(fuzzy)) return false;
    std::string_view rest = std::string_view(name).substr(fuzzy.size());
    return rest.empty() || rest.front() == ' ' || rest.front() == '#';
}

}  // namespace

std::string_view rawValue(FuzzyPinyinPair pair) { return info(pair).raw; }

std::optional<FuzzyPinyinPair> fuzzyPinyinPair(std::string_view raw) {
    for (auto pair : kAllFuzzyPinyinPairs)
        if (info(pair).raw == raw) return pair;
    return std::nullopt;
}

std::string_view label(FuzzyPinyinPair pair) { return info(pair).label; }
bool isInitial(FuzzyPinyinPair pair) { return info(pair).initial; }
bool isWanxiangBuiltIn(FuzzyPinyinPair pair) { return info(pair).builtIn; }
std::array<std::string_view, 2> rules(FuzzyPinyinPair pair) { return info(pair).rules; }

FuzzyPinyin FuzzyPinyin::fromStorageValue(std::string_view storageValue) {
    FuzzyPinyin fuzzy;
    std::size_t start = 0;
    while (start <= storageValue.size()) {
        std::size_t comma = storageValue.find(',', start);
        if (comma == std::string_view::npos) comma = storageValue.size();
        std::string piece = text::trimWhitespace(storageValue.substr(start, comma - start));
        if (auto pair = fuzzyPinyinPair(piece)) fuzzy.pairs.insert(*pair);
        start = comma + 1;
    }
    return fuzzy;
}

std::string FuzzyPinyin::storageValue() const {
    std::string out;
    for (auto pair : kAllFuzzyPinyinPairs) {
        if (!pairs.contains(pair)) continue;
        if (!out.empty()) out += ',';
        out += rawValue(pair);
    }
    return out;
}

const FuzzyPinyin& FuzzyPinyin::wanxiangFullSet() {
    static const FuzzyPinyin full = [] {
        FuzzyPinyin fuzzy;
        for (auto pair : kAllFuzzyPinyinPairs)
            if (isWanxiangBuiltIn(pair)) fuzzy.pairs.insert(pair);
        return fuzzy;
    }();
    return full;
}

std::vector<FuzzyPinyin::Entry> FuzzyPinyin::patchEntries(const std::vector<std::string>& lines) {
    std::vector<Entry> entries;
    std::size_t i = 0;
    while (i < lines.size() && RimeManagedBlock::trimmed(lines[i]) != "__patch:") ++i;
    if (i == lines.size()) return entries;
    const std::size_t base = RimeManagedBlock::indent(lines[i]);
    std::optional<std::size_t> itemIndent;
    for (++i; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (RimeManagedBlock::isBlankOrComment(line)) continue;
        const std::size_t indent = RimeManagedBlock::indent(line);
        if (indent <= base) break;
        if (!itemIndent) itemIndent = indent;
        std::string trimmed = RimeManagedBlock::trimmed(line);
        if (indent > *itemIndent) {
            if (!entries.empty()) entries.back().push_back(std::string(indent - *itemIndent, ' ') + trimmed);
        } else if (trimmed.starts_with("-")) {
            entries.push_back({std::move(trimmed)});
        }
    }
    return entries;
}

std::vector<FuzzyPinyin::Entry> FuzzyPinyin::preserved(const std::vector<std::string>& lines) {
    std::vector<Entry> kept;
    for (auto& entry : patchEntries(lines)) {
        if (entry.front().starts_with("- __append:") || isBuiltInFuzzyEntry(entry)) continue;
        kept.push_back(std::move(entry));
    }
    return kept;
}

bool FuzzyPinyin::usesWanxiangFuzzy(std::string_view text) {
    auto algebra = RimeManagedBlock::mappingBlock(kAlgebraKey, text);
    if (!algebra) return false;
    for (const auto& entry : patchEntries(*algebra))
        if (isBuiltInFuzzyEntry(entry)) return true;
    return false;
}

std::optional<std::vector<FuzzyPinyin::Entry>> FuzzyPinyin::algebraEntries(std::string_view schema) {
    auto speller = RimeManagedBlock::mappingBlock("speller", schema);
    if (!speller) return std::nullopt;
    std::string joined;
    for (const auto& line : *speller) joined += line + '\n';
    auto algebra = RimeManagedBlock::mappingBlock("algebra", joined);
    if (!algebra) return std::nullopt;
    return preserved(*algebra);
}

std::optional<std::vector<FuzzyPinyin::Entry>> FuzzyPinyin::algebraEntriesFromCustom(std::string_view text) {
    auto algebra = RimeManagedBlock::mappingBlock(kAlgebraKey, text);
    if (!algebra) return std::nullopt;
    return preserved(*algebra);
}

std::vector<std::string> FuzzyPinyin::blockLines(const std::vector<Entry>& preserving) const {
    std::vector<std::string> lines{std::string(beginMarker), "  speller/algebra:", "    __patch:"};
    if (!pairs.empty()) {
        lines.push_back("      - __append:");
        for (auto pair : kAllFuzzyPinyinPairs) {
            if (!pairs.contains(pair)) continue;
            for (auto rule : rules(pair)) lines.push_back(std::string(10, ' ') + "- " + std::string(rule));
        }
    }
    for (const auto& entry : preserving)
        for (const auto& line : entry) lines.push_back("      " + line);
    lines.emplace_back(endMarker);
    return lines;
}

std::string FuzzyPinyin::merged(std::string_view text, const std::vector<Entry>& schemaEntries) const {
    if (pairs.empty() && text.find(beginMarker) == std::string_view::npos) return std::string(text);
    std::vector<Entry> carried;
    if (auto existing = RimeManagedBlock::mappingBlock(kAlgebraKey, text)) {
        carried = preserved(*existing);
    } else if (schemaEntries.empty()) {
        return std::string(text);
    } else {
        carried = schemaEntries;
    }
    static const std::vector<std::string> owned{kAlgebraKey};
    return RimeManagedBlock::merge(blockLines(carried), RimeManagedBlock::removingMappingBlock(kAlgebraKey, text),
                                   beginMarker, endMarker, owned, fileHeader);
}

}  // namespace sivo
