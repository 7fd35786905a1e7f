#include "core/learning/Pinyin.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

#include "platform/base/Text.h"

namespace sivo {
namespace {

// Building the transform is costly, and one instance must not be used from two
// threads at once.
struct HanLatin {
    std::mutex lock;
    std::unique_ptr<icu::Transliterator> transform;

    HanLatin() {
        UErrorCode status = U_ZERO_ERROR;
        transform.reset(icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) transform.reset();
    }
};

HanLatin& hanLatin() {
    static HanLatin shared;
    return shared;
}

}  // namespace

std::optional<std::string> Pinyin::romanize(const std::string& text) {
    if (text.empty() || !text::isValidUtf8(text)) return std::nullopt;
    for (char32_t c : text::toCodePoints(text)) {
        if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UNIFIED_IDEOGRAPH)) return std::nullopt;
    }

    icu::UnicodeString romanised = icu::UnicodeString::fromUTF8(text);
    {
        auto& shared = hanLatin();
        std::lock_guard guard(shared.lock);
        if (!shared.transform) return std::nullopt;
        shared.transform->transliterate(romanised);
    }
    // Only a-z make a reading: an ideograph the transform leaves as it is must
    // not end up in one.
    std::string letters;
    for (int32_t i = 0; i < romanised.length(); ++i) {
        char16_t unit = romanised.charAt(i);
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
        if (unit >= u'a' && unit <= u'z') letters.push_back(static_cast<char>(unit));
    }
    if (letters.empty()) return std::nullopt;
    return letters;
}

}  // namespace sivo
