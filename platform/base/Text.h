#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode text helpers over ICU. Strings are UTF-8. "Characters" are extended
// grapheme clusters; ranges exchanged with clients are UTF-16 code units.
namespace sivo::text {

// Replaces each ill-formed subpart with U+FFFD (the maximal-subpart rule).
std::string decodeUtf8Lossy(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view utf16);

// Byte offsets of every grapheme-cluster boundary, 0 and size() included.
std::vector<std::size_t> graphemeBoundaries(std::string_view utf8);
std::size_t graphemeCount(std::string_view utf8);
// The grapheme clusters (user-perceived characters) in order.
std::vector<std::string> graphemes(std::string_view utf8);
// The text without its last grapheme cluster ("" stays "").
std::string dropLastGrapheme(std::string_view utf8);
// The first / last `count` grapheme clusters.
std::string graphemePrefix(std::string_view utf8, std::size_t count);
std::string graphemeSuffix(std::string_view utf8, std::size_t count);
// The byte length of the first `count` grapheme clusters when the text holds more
// than `count` of them, else nothing. Reads no further than it needs to, so a cap
// on a long text costs no more than the part that is kept.
std::optional<std::size_t> graphemeCut(std::string_view utf8, std::size_t count);

std::size_t utf16Length(std::string_view utf8);
// UTF-16 offset of a UTF-8 byte offset (clamped to the text; a byte inside a
// sequence counts as the start of that sequence).
std::size_t utf16Offset(std::string_view utf8, std::size_t byteOffset);
// UTF-8 byte offset of a UTF-16 offset; nullopt past the end or inside a
// surrogate pair.
std::optional<std::size_t> byteOffset(std::string_view utf8, std::size_t utf16Offset);

std::string nfc(std::string_view utf8);
std::string nfd(std::string_view utf8);
std::string nfkc(std::string_view utf8);
// Canonical equivalence (the platform's string ==).
bool canonicallyEqual(std::string_view a, std::string_view b);

// Full Unicode lower- and upper-casing (root locale).
std::string lowercased(std::string_view utf8);
std::string uppercased(std::string_view utf8);

// The platform's trim sets: white space is Zs plus TAB; with newlines adds
// LF, VT, FF, CR, NEL, U+2028 and U+2029.
bool isWhitespace(char32_t c);
bool isWhitespaceOrNewline(char32_t c);
bool isNewline(char32_t c);
std::string trimWhitespace(std::string_view utf8);
std::string trimWhitespaceAndNewlines(std::string_view utf8);

// The order a file manager lists names in: by the user's locale, ignoring case,
// digits compared by their numeric value ("a9" before "a10"). Negative, 0 or
// positive.
int localizedStandardCompare(std::string_view a, std::string_view b);

// ASCII-only case-insensitive comparison (header names, schemes).
bool asciiEqualIgnoringCase(std::string_view a, std::string_view b);

// Code points of valid UTF-8 (invalid input is decoded lossily first).
std::u32string toCodePoints(std::string_view utf8);
std::string fromCodePoints(std::u32string_view codePoints);

// Splits on "\n", "\r\n" and "\r" line ends; a final line end adds no empty line.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace sivo::text
