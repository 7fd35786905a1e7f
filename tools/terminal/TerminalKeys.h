#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sivo::tools {

enum class TerminalKey {
    up,
    down,
    left,
    right,
    home,
    end,
    pageUp,
    pageDown,
    insert,
    forwardDelete,
    backTab,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};

// The escape sequences a terminal sends for its special keys, decoded from the
// front of what was read. Terminals differ (F1 is "ESC O P" on xterm, "ESC [ 11 ~"
// on rxvt, "ESC [ [ A" on the Linux console), so the table holds the common
// sequences of all three and what terminfo lists for the terminal at hand.
class TerminalKeys {
public:
    struct Read {
        enum class Kind {
            incomplete,  // the start of a sequence: read more (or, after a pause, a lone Escape)
            key,         // `key`, `length` bytes long
            unknown,     // a sequence that is no key of ours (a modified key, Alt+letter): skip `length` bytes
        };
        Kind kind = Kind::incomplete;
        TerminalKey key = TerminalKey::up;
        std::size_t length = 0;
    };

    // The sequences xterm, rxvt and the Linux console send.
    static TerminalKeys common();
    // common() and what terminfo lists for the terminal named `term` (e.g. $TERM).
    static TerminalKeys forTerminal(const std::string& term);
    // What terminfo lists for `term` (kf1…kf12, the cursor and editing keys); empty
    // when there is no entry for it.
    static std::vector<std::pair<std::string, TerminalKey>> fromTerminfo(const std::string& term);

    void add(std::string sequence, TerminalKey key);
    // Decodes the sequence at the front of `input`, which starts with ESC.
    Read read(std::string_view input) const;

private:
    std::map<std::string, TerminalKey, std::less<>> sequences_;
};

}  // namespace sivo::tools
