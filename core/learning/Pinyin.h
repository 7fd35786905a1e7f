#pragma once

#include <optional>
#include <string>

namespace sivo {

// Toneless pinyin of a word written in Chinese characters, for the reading of
// a learned lexicon word.
struct Pinyin {
    // The syllables written together in lower-case a-z ("万象" gives
    // "wanxiang"); nullopt for empty text, any character that is not a CJK
    // unified ideograph, or when nothing romanises.
    static std::optional<std::string> romanize(const std::string& text);
};

}  // namespace sivo
