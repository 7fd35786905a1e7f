#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sivo {

// Two easily confused pinyin forms that may stand for each other.
enum class FuzzyPinyinPair { zZh, cCh, sSh, nL, lR, rY, fH, gK, anAng, enEng, inIng };

inline constexpr std::array<FuzzyPinyinPair, 11> kAllFuzzyPinyinPairs = {
    FuzzyPinyinPair::zZh,   FuzzyPinyinPair::cCh,   FuzzyPinyinPair::sSh,   FuzzyPinyinPair::nL,
    FuzzyPinyinPair::lR,    FuzzyPinyinPair::rY,    FuzzyPinyinPair::fH,    FuzzyPinyinPair::gK,
    FuzzyPinyinPair::anAng, FuzzyPinyinPair::enEng, FuzzyPinyinPair::inIng,
};

// "z-zh", ..., "in-ing" (also the pair's id).
std::string_view rawValue(FuzzyPinyinPair pair);
std::optional<FuzzyPinyinPair> fuzzyPinyinPair(std::string_view rawValue);
// "z=zh": the text on the pair's switch in the settings.
std::string_view label(FuzzyPinyinPair pair);
// The eight initial-consonant pairs (the rest are finals).
bool isInitial(FuzzyPinyinPair pair);
// Covered by the scheme's own fuzzy rules (every pair but an-ang).
bool isWanxiangBuiltIn(FuzzyPinyinPair pair);
// The pair's two derive rules for the speller's algebra.
std::array<std::string_view, 2> rules(FuzzyPinyinPair pair);

// The selected fuzzy pairs, rendered as the managed block that patches the
// scheme's speller/algebra in wanxiang.custom.yaml. Patching the algebra replaces
// all of it, so the block carries the algebra's other entries along.
struct FuzzyPinyin {
    using Entry = std::vector<std::string>;  // a list item: first line trimmed, then continuation lines

    std::set<FuzzyPinyinPair> pairs;

    static constexpr std::string_view beginMarker = "  # >>> Sivo 模糊音（由「键入」设置生成，手改会被覆盖）";
    static constexpr std::string_view endMarker = "  # <<< Sivo 模糊音";
    static constexpr std::string_view fileHeader = "# Sivo 维护的万象方案补丁（make seed-rime / patch-rime-data 生成）";

    FuzzyPinyin() = default;
    explicit FuzzyPinyin(std::set<FuzzyPinyinPair> selected) : pairs(std::move(selected)) {}
    // Comma-separated raw values; unknown pieces are ignored.
    static FuzzyPinyin fromStorageValue(std::string_view storageValue);
    // The selected raw values in case order, joined by ",".
    std::string storageValue() const;

    // Every pair the scheme's own fuzzy rules cover.
    static const FuzzyPinyin& wanxiangFullSet();

    // Whether the custom text's speller/algebra patch holds the scheme's own fuzzy entry.
    static bool usesWanxiangFuzzy(std::string_view text);
    // The entries of the schema's speller/algebra __patch list worth carrying
    // along; nothing when the schema has no speller/algebra mapping.
    static std::optional<std::vector<Entry>> algebraEntries(std::string_view schema);
    // The same for a custom file's speller/algebra patch.
    static std::optional<std::vector<Entry>> algebraEntriesFromCustom(std::string_view text);

    std::vector<std::string> blockLines(const std::vector<Entry>& preserving) const;
    // The custom text with the block merged in; unchanged when there is nothing to write.
    std::string merged(std::string_view text, const std::vector<Entry>& schemaEntries) const;

    bool operator==(const FuzzyPinyin&) const = default;

private:
    static std::vector<Entry> patchEntries(const std::vector<std::string>& lines);
    static std::vector<Entry> preserved(const std::vector<std::string>& lines);
};

}  // namespace sivo
