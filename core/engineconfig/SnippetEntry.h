#pragma once

#include <string>

namespace sivo {

// One quick phrase: a lower-case letter code and the text the engine offers for
// it. A backslash followed by "n" in the text stays those two characters.
struct SnippetEntry {
    std::string code;
    std::string text;

    bool operator==(const SnippetEntry&) const = default;
};

}  // namespace sivo
