#include "platform/base/Text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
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
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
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

// Well-formed UTF-8 (Unicode table 3-7): no overlong forms, no surrogates,
// nothing above U+10FFFF. Runs of ASCII are skipped eight bytes at a time, since
// whole files are checked on the main thread.
bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    auto continuation = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    while (p < end) {
        if (*p < 0x80) {
            std::uint64_t word;
            while (end - p >= 8) {
                std::memcpy(&word, p, 8);
                if (word & 0x8080808080808080ull) break;
                p += 8;
            }
            while (p < end && *p < 0x80) ++p;
            continue;
        }
        const unsigned lead = *p;
        const std::ptrdiff_t left = end - p;
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (left < 2 || !continuation(p[1])) return false;
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (left < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
            if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] > 0x9F)) return false;
            p += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (left < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return false;
            if ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F)) return false;
            p += 4;
        } else {
            return false;
        }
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

std::vector<std::string> graphemes(std::string_view utf8) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end : graphemeBoundaries(utf8)) {
        if (end > start) out.emplace_back(utf8.substr(start, end - start));
        start = end;
    }
    return out;
}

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

namespace {

// Code points that form a cluster of their own between any two others of the
// kind: line feed and tab (controls, broken around, and no carriage return
// here to pair with), and of Grapheme_Cluster_Break=Other without emoji printable
// ASCII, the CJK ideographs, CJK and general punctuation, full-width forms. Most
// meeting and dictation text is made of nothing else.
bool standsAlone(UChar32 c) {
    return (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\t' || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x3000 && c <= 0x3029) || (c >= 0x2010 && c <= 0x2027) ||
           (c >= 0x2030 && c <= 0x205E) || (c >= 0xFF01 && c <= 0xFF5E);
}

}  // namespace

std::optional<std::size_t> graphemeCut(std::string_view utf8, std::size_t count) {
    // Every cluster holds at least one byte.
    if (utf8.size() <= count) return std::nullopt;
    // Between two code points that stand alone there is always a boundary: when
    // the first count + 1 do, the cut needs no break iterator.
    std::size_t at = 0, points = 0;
    bool plain = true;
    while (plain && points < count && at < utf8.size()) {
        plain = standsAlone(nextCodePoint(utf8, at));
        ++points;
    }
    if (plain) {
        if (at >= utf8.size()) return std::nullopt;  // no more than `count` clusters
        std::size_t next = at;
        if (standsAlone(nextCodePoint(utf8, next))) return at;
    }
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    std::optional<std::size_t> cut;
    if (!iterator || U_FAILURE(status)) {
        utext_close(text);
        auto boundaries = graphemeBoundaries(utf8);
        if (count + 1 < boundaries.size()) cut = boundaries[count];
        return cut;
    }
    iterator->setText(text, status);
    int32_t boundary = 0;
    for (std::size_t seen = 0; seen < count && boundary != icu::BreakIterator::DONE; ++seen)
        boundary = iterator->next();
    if (boundary != icu::BreakIterator::DONE && static_cast<std::size_t>(boundary) < utf8.size())
        cut = static_cast<std::size_t>(boundary);
    icu::UnicodeString empty;
    iterator->setText(empty);
    utext_close(text);
    return cut;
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
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029: return true;
        default: return false;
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

int localizedStandardCompare(std::string_view a, std::string_view b) {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        c->setStrength(icu::Collator::SECONDARY);
        c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return c;
    }();
    if (!collator) return std::string_view(a).compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const auto order = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                             icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
}

}  // namespace sivo::text
