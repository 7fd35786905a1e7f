#pragma once

#include <string_view>

namespace sivo::tools {

// The columns text takes on a terminal, from Unicode's properties as ICU knows them:
// East Asian wide and fullwidth characters and emoji shown as emoji take two;
// combining marks, format characters, other default-ignorable code points and
// control characters take none; everything else one.
struct TerminalColumns {
    TerminalColumns() = delete;

    static int of(char32_t codePoint);
    // Counted by grapheme cluster: a base with its marks is the base's width, and an
    // emoji sequence (a flag, a family joined by ZWJ, a symbol with VS16) is two.
    static int of(std::string_view utf8);
};

}  // namespace sivo::tools
