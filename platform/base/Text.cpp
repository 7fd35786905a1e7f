#include "platform/base/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>

namespace sivo::text {
namespace {

// One decoding step with ICU's rule: an ill-formed subpart becomes one U+FFFD.
inline UChar32 nextCodePoint(std::string_view bytes, std::size_t& index) {
    int32_t i = static_cast<int32_t>(index);
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes.data(), i, static_cast<int32_t>(bytes.size()), c);
    index = static_cast<std::size_t>(i);
    return c;
}

// `c` is a scalar value (never a surrogate, never above U+10FFFF).
void appendUtf8(std::string& out, UChar32 c) {
    char buffer[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    out.append(buffer, static_cast<std::size_t>(length));
}

icu::UnicodeString toUnicode(std::string_view utf8) {
    std::string valid = isValidUtf8(utf8) ? std::string(utf8) : decodeUtf8Lossy(utf8);
    return icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string normalize(const icu::Normalizer2* normalizer, std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    if (!normalizer) return std::string(utf8);
    icu::UnicodeString result = normalizer->normalize(toUnicode(utf8), status);
    if (U_FAILURE(status)) return std::string(utf8);
    return toUtf8(result);
}

// Character break iterators are costly to create; each thread keeps one.
icu::BreakIterator* characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) created.reset();
        return created;
    }();
    return iterator.get();
}

std::string trimmed(std::string_view utf8, bool (*isTrimmed)(char32_t)) {
    std::string valid = isValidUtf8(utf8) ? std::string(utf8) : decodeUtf8Lossy(utf8);
    std::size_t start = valid.size();
    std::size_t end = 0;
    for (std::size_t i = 0; i < valid.size();) {
        std::size_t begin = i;
        UChar32 c = nextCodePoint(valid, i);
        if (!isTrimmed(static_cast<char32_t>(c))) {
            if (start == valid.size()) start = begin;
            end = i;
        }
    }
    if (start >= end) return {};
    return valid.substr(start, end - start);
}

}  // namespace

std::string decodeUtf8Lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t begin = i;
        if (nextCodePoint(bytes, i) == 0xFFFD)
            out.append("\xEF\xBF\xBD");
        else
            out.append(bytes.substr(begin, i - begin));
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        int32_t index = static_cast<int32_t>(i);
        UChar32 c;
        U8_NEXT(bytes.data(), index, static_cast<int32_t>(bytes.size()), c);
        if (c < 0) return false;
        i = static_cast<std::size_t>(index);
    }
    return true;
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        UChar32 c = nextCodePoint(utf8, i);
        if (c <= 0xFFFF) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size();) {
        UChar32 c;
        int32_t index = static_cast<int32_t>(i);
        U16_NEXT_OR_FFFD(utf16.data(), index, static_cast<int32_t>(utf16.size()), c);
        i = static_cast<std::size_t>(index);
        appendUtf8(out, c);
    }
    return out;
}

std::vector<std::size_t> graphemeBoundaries(std::string_view utf8) {
    std::vector<std::size_t> boundaries{0};
    if (utf8.empty()) return boundaries;
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (!iterator || U_FAILURE(status)) {
        utext_close(text);
        // Without ICU data, fall back to code points.
        for (std::size_t i = 0; i < utf8.size();) {
            nextCodePoint(utf8, i);
            boundaries.push_back(i);
        }
        return boundaries;
    }
    iterator->setText(text, status);
    for (int32_t b = iterator->next(); b != icu::BreakIterator::DONE; b = iterator->next()) {
        boundaries.push_back(static_cast<std::size_t>(b));
    }
    // Detach the iterator from the UText before it goes away.
    icu::UnicodeString empty;
    iterator->setText(empty);
    utext_close(text);
    if (boundaries.back() != utf8.size()) boundaries.push_back(utf8.size());
    return boundaries;
}

std::size_t graphemeCount(std::string_view utf8) { return graphemeBoundaries(utf8).size() - 1; }

std::string dropLastGrapheme(std::string_view utf8) {
    auto boundaries = graphemeBoundaries(utf8);
    if (boundaries.size() < 2) return {};
    return std::string(utf8.substr(0, boundaries[boundaries.size() - 2]));
}

std::string graphemePrefix(std::string_view utf8, std::size_t count) {
    auto boundaries = graphemeBoundaries(utf8);
    if (count + 1 >= boundaries.size()) return std::string(utf8);
    return std::string(utf8.substr(0, boundaries[count]));
}

std::string graphemeSuffix(std::string_view utf8, std::size_t count) {
    auto boundaries = graphemeBoundaries(utf8);
    if (count + 1 >= boundaries.size()) return std::string(utf8);
    return std::string(utf8.substr(boundaries[boundaries.size() - 1 - count]));
}

std::size_t utf16Length(std::string_view utf8) { return utf16Offset(utf8, utf8.size()); }

std::size_t utf16Offset(std::string_view utf8, std::size_t byteOffset) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        UChar32 c = nextCodePoint(utf8, i);
        if (i > byteOffset) break;
        units += U16_LENGTH(c);
    }
    return units;
}

std::optional<std::size_t> byteOffset(std::string_view utf8, std::size_t utf16Offset) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (units < utf16Offset && i < utf8.size()) {
        UChar32 c = nextCodePoint(utf8, i);
        units += U16_LENGTH(c);
    }
    if (units != utf16Offset) return std::nullopt;
    return i;
}

std::string nfc(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    return normalize(icu::Normalizer2::getNFCInstance(status), utf8);
}

std::string nfd(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    return normalize(icu::Normalizer2::getNFDInstance(status), utf8);
}

std::string nfkc(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    return normalize(icu::Normalizer2::getNFKCInstance(status), utf8);
}

bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || nfd(a) == nfd(b); }

std::string lowercased(std::string_view utf8) {
    icu::UnicodeString text = toUnicode(utf8);
    text.toLower(icu::Locale::getRoot());
    return toUtf8(text);
}

std::string uppercased(std::string_view utf8) {
    icu::UnicodeString text = toUnicode(utf8);
    text.toUpper(icu::Locale::getRoot());
    return toUtf8(text);
}

bool isWhitespace(char32_t c) {
    return c == U'\t' || (c <= 0x10FFFF && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR);
}

bool isNewline(char32_t c) {
    switch (c) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isWhitespaceOrNewline(char32_t c) { return isWhitespace(c) || isNewline(c); }

std::string trimWhitespace(std::string_view utf8) { return trimmed(utf8, isWhitespace); }

std::string trimWhitespaceAndNewlines(std::string_view utf8) { return trimmed(utf8, isWhitespaceOrNewline); }

std::u32string toCodePoints(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) out.push_back(static_cast<char32_t>(nextCodePoint(utf8, i)));
    return out;
}

std::string fromCodePoints(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints) {
        UChar32 code = (c > 0x10FFFF || U_IS_SURROGATE(c)) ? 0xFFFD : static_cast<UChar32>(c);
        appendUtf8(out, code);
    }
    return out;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

bool asciiEqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace sivo::text
