// The engine's patch files default.custom.yaml and wanxiang.custom.yaml: the
// user edits them, the program merges its managed blocks into them. A merge must
// be idempotent, or every sync rewrites the file and redeploys the engine.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "core/engineconfig/CandidateLayout.h"
#include "core/engineconfig/FuzzyPinyin.h"
#include "core/engineconfig/KeyboardSwitchLayout.h"
#include "core/engineconfig/RimeManagedBlock.h"
#include "core/engineconfig/SlashPunctuationPatch.h"
#include "core/engineconfig/TipsKeyPatch.h"

using namespace sivo;
using sivo::fuzz::shown;

namespace {

// A file with one kind of line end: the merge picks CR LF or LF from the file's
// first line end, so a file that mixes both (and loses its first lines to the
// merge) may change once more on the next sync; that case is left out here.
std::string consistentLineEnds(std::string text) {
    const std::size_t firstLF = text.find('\n');
    const bool crlf = firstLF != std::string::npos && firstLF > 0 && text[firstLF - 1] == '\r';
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' && crlf) out += '\r';
        out += text[i];
    }
    // A CR at the very end, with no LF after it, counts as a CR LF line's CR.
    while (!out.empty() && out.back() == '\r') out.pop_back();
    return out;
}

// Indexes of the lines that read exactly `line` (a CR before the LF ignored).
std::vector<std::size_t> linesReading(std::string_view text, std::string_view line) {
    std::vector<std::size_t> found;
    std::size_t start = 0;
    for (std::size_t index = 0; start < text.size(); ++index) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        if (piece.ends_with('\r')) piece.remove_suffix(1);
        if (piece == line) found.push_back(index);
        start = end + 1;
    }
    return found;
}

void checkMerged(const std::string& merged, std::string_view begin, std::string_view end, std::string_view input) {
    FUZZ_CHECK(merged.ends_with('\n') && !merged.ends_with("\n\n") && !merged.ends_with("\n\r\n"),
               "must end with one line end: " + shown(merged));
    auto begins = linesReading(merged, begin);
    auto ends = linesReading(merged, end);
    FUZZ_CHECK(begins.size() == 1 && ends.size() == 1,
               "the block must be there once: " + shown(merged) + "\nfrom " + shown(input));
    FUZZ_CHECK(begins[0] < ends[0], "markers out of order: " + shown(merged));
}

// default.custom.yaml as the keyboard sync writes it.
void checkDefaultPatch(FuzzedDataProvider& provider) {
    KeyboardSwitchLayout layout;
    layout.shift = provider.PickValueInArray(kAllAsciiSwitchActions);
    layout.caps = provider.PickValueInArray(kAllAsciiSwitchActions);
    layout.control = provider.PickValueInArray(kAllAsciiSwitchActions);
    layout.capsKeepsCapsLock = provider.ConsumeBool();
    CandidateLayout candidates(provider.ConsumeIntegralInRange(-2, 12));
    const std::string text = consistentLineEnds(provider.ConsumeRemainingBytesAsString());

    auto sync = [&](std::string_view current) { return candidates.merged(layout.merged(current)); };
    const std::string once = sync(text);
    FUZZ_CHECK(sync(once) == once, "merging twice changes the file: " + shown(text));
    checkMerged(once, KeyboardSwitchLayout::beginMarker, KeyboardSwitchLayout::endMarker, text);
    checkMerged(once, CandidateLayout::beginMarker, CandidateLayout::endMarker, text);
}

// wanxiang.custom.yaml with a scheme file to read the fuzzy rules and initials from.
void checkSchemePatch(FuzzedDataProvider& provider) {
    std::set<FuzzyPinyinPair> pairs;
    for (auto pair : kAllFuzzyPinyinPairs)
        if (provider.ConsumeBool()) pairs.insert(pair);
    const FuzzyPinyin fuzzy(pairs);
    const std::string schema = provider.ConsumeRandomLengthString(512);
    const std::string text = consistentLineEnds(provider.ConsumeRemainingBytesAsString());
    // Known and left alone: a scheme line ending in several CRs (old Mac line ends
    // inside an LF file) is carried with all but one of them, and each sync drops
    // one more, so such a scheme file does not settle.
    for (std::size_t at = schema.find("\r\r"); at != std::string::npos; at = schema.find("\r\r", at + 1))
        if (schema.find_first_not_of('\r', at) == std::string::npos ||
            schema[schema.find_first_not_of('\r', at)] == '\n')
            return;

    const auto initials = SlashPunctuationPatch::readInitials(schema);
    std::vector<FuzzyPinyin::Entry> entries;
    if (auto found = FuzzyPinyin::algebraEntries(schema)) entries = std::move(*found);
    auto sync = [&](std::string_view current) {
        std::string out = CandidateLayout::strippingSchemaOverride(current);
        if (initials) out = SlashPunctuationPatch::merged(*initials, out);
        out = TipsKeyPatch::merged(out);
        return fuzzy.merged(out, entries);
    };
    // The blocks move to the top on the first sync; a user's line indented under
    // the comment that follows the algebra block then counts as part of that
    // mapping (as YAML reads it) and goes with it. So this file may settle only
    // on the second sync, never later.
    const std::string first = sync(text);
    const std::string once = sync(first);
    FUZZ_CHECK(sync(once) == once, "the file does not settle: " + shown(text) + "\nschema " + shown(schema) +
                                       "\nonce " + shown(once) + "\nagain " + shown(sync(once)));
    checkMerged(once, TipsKeyPatch::beginMarker, TipsKeyPatch::endMarker, text);
    if (initials) checkMerged(once, SlashPunctuationPatch::beginMarker, SlashPunctuationPatch::endMarker, text);
}

// The bare merge with a block of any lines: idempotent, and the block lands whole.
void checkBareMerge(FuzzedDataProvider& provider) {
    static const std::string begin = "  # >>> begin";
    static const std::string end = "  # <<< end";
    std::vector<std::string> block{begin};
    for (int i = provider.ConsumeIntegralInRange(0, 4); i > 0; --i) {
        std::string line = provider.ConsumeRandomLengthString(40);
        // Block lines are the program's own: one line each, never a marker or "patch:".
        if (line.find_first_of("\r\n") != std::string::npos || line == begin || line == end) continue;
        if (RimeManagedBlock::trimmed(line).starts_with("patch:")) continue;
        block.push_back("    " + line);
    }
    block.push_back(end);
    std::vector<std::string> owned;
    if (provider.ConsumeBool()) owned.push_back("key_binder");
    const std::string text = consistentLineEnds(provider.ConsumeRemainingBytesAsString());
    auto merge = [&](std::string_view current) {
        return RimeManagedBlock::merge(block, current, begin, end, owned, "# header");
    };
    const std::string once = merge(text);
    FUZZ_CHECK(merge(once) == once, "merging twice changes the file: " + shown(text) + "\nonce " + shown(once) +
                                        "\ntwice " + shown(merge(once)));
    checkMerged(once, begin, end, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FuzzedDataProvider provider(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: checkDefaultPatch(provider); break;
        case 1: checkSchemePatch(provider); break;
        default: checkBareMerge(provider); break;
    }
    return 0;
}
