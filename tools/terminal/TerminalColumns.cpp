#include "tools/terminal/TerminalColumns.h"

#include <unicode/uchar.h>

#include "platform/base/Text.h"

namespace sivo::tools {

namespace {

constexpr char32_t kEmojiPresentationSelector = 0xFE0F;

bool isEmoji(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI); }
bool showsAsEmoji(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION); }

}  // namespace

int TerminalColumns::of(char32_t codePoint) {
    const auto c = static_cast<UChar32>(codePoint);
    if (c == 0 || u_iscntrl(c)) return 0;
    switch (u_charType(c)) {
        case U_NON_SPACING_MARK:
        case U_ENCLOSING_MARK:
        case U_FORMAT_CHAR: return 0;
        default: break;
    }
    // Hangul vowels and final consonants join the syllable their initial starts.
    const auto syllable = u_getIntPropertyValue(c, UCHAR_HANGUL_SYLLABLE_TYPE);
    if (syllable == U_HST_VOWEL_JAMO || syllable == U_HST_TRAILING_JAMO) return 0;
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return 0;
    const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    if (width == U_EA_WIDE || width == U_EA_FULLWIDTH || showsAsEmoji(codePoint)) return 2;
    return 1;
}

int TerminalColumns::of(std::string_view utf8) {
    int total = 0;
    const auto boundaries = text::graphemeBoundaries(utf8);
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const std::u32string cluster =
            text::toCodePoints(utf8.substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
        if (cluster.empty()) continue;
        const bool emoji = showsAsEmoji(cluster[0]) ||
                           (isEmoji(cluster[0]) && cluster.find(kEmojiPresentationSelector) != std::u32string::npos);
        if (emoji) {
            total += 2;
            continue;
        }
        int width = 0;
        for (char32_t c : cluster) width += of(c);
        total += width;
    }
    return total;
}

}  // namespace sivo::tools
