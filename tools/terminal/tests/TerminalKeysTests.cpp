#include <gtest/gtest.h>

#include <string>

#include "tools/terminal/TerminalKeys.h"

namespace sivo::tools {
namespace {

using Kind = TerminalKeys::Read::Kind;

struct KeyCase {
    const char* terminal;
    std::string sequence;
    TerminalKey key;
};

// What F1–F4 (and the keys sivo-term reads besides) send on each terminal.
const KeyCase kKeyCases[] = {
    {"xterm", "\x1bOP", TerminalKey::f1},    {"xterm", "\x1bOQ", TerminalKey::f2},
    {"xterm", "\x1bOR", TerminalKey::f3},    {"xterm", "\x1bOS", TerminalKey::f4},
    {"xterm", "\x1b[21~", TerminalKey::f10}, {"xterm", "\x1bOA", TerminalKey::up},
    {"xterm", "\x1b[D", TerminalKey::left},  {"xterm", "\x1bOH", TerminalKey::home},
    {"rxvt", "\x1b[11~", TerminalKey::f1},   {"rxvt", "\x1b[12~", TerminalKey::f2},
    {"rxvt", "\x1b[13~", TerminalKey::f3},   {"rxvt", "\x1b[14~", TerminalKey::f4},
    {"rxvt", "\x1b[7~", TerminalKey::home},  {"rxvt", "\x1b[8~", TerminalKey::end},
    {"linux", "\x1b[[A", TerminalKey::f1},   {"linux", "\x1b[[B", TerminalKey::f2},
    {"linux", "\x1b[[C", TerminalKey::f3},   {"linux", "\x1b[[D", TerminalKey::f4},
    {"linux", "\x1b[1~", TerminalKey::home}, {"linux", "\x1b[3~", TerminalKey::forwardDelete},
};

std::string shown(const std::string& sequence) {
    std::string out;
    for (char c : sequence) out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
    return out;
}

TEST(TerminalKeys, TheCommonTableReadsTheKeysOfXtermRxvtAndTheLinuxConsole) {
    const auto keys = TerminalKeys::common();
    for (const auto& c : kKeyCases) {
        // Alone, and with the next key's bytes already behind it.
        for (const std::string& input : {c.sequence, c.sequence + "a", c.sequence + "\x1b[A"}) {
            const auto read = keys.read(input);
            EXPECT_EQ(read.kind, Kind::key) << c.terminal << " " << shown(input);
            EXPECT_EQ(read.key, c.key) << c.terminal << " " << shown(input);
            EXPECT_EQ(read.length, c.sequence.size()) << c.terminal << " " << shown(input);
        }
        // Cut short, it waits for the rest.
        for (std::size_t n = 1; n < c.sequence.size(); ++n)
            EXPECT_EQ(keys.read(c.sequence.substr(0, n)).kind, Kind::incomplete)
                << c.terminal << " " << shown(c.sequence) << " cut at " << n;
    }
}

// The installed terminfo entries send what the table expects, and a decoder made
// from the entry alone reads them.
TEST(TerminalKeys, TerminfoListsTheSameFunctionKeys) {
    for (const char* terminal : {"xterm", "rxvt", "linux"}) {
        const auto listed = TerminalKeys::fromTerminfo(terminal);
        ASSERT_FALSE(listed.empty()) << "no terminfo entry for " << terminal;
        TerminalKeys fromEntry;
        for (const auto& [sequence, key] : listed) fromEntry.add(sequence, key);
        for (const auto& c : kKeyCases) {
            if (std::string(c.terminal) != terminal || c.key < TerminalKey::f1 || c.key > TerminalKey::f4) continue;
            const auto read = fromEntry.read(c.sequence);
            EXPECT_EQ(read.kind, Kind::key) << terminal << " " << shown(c.sequence);
            EXPECT_EQ(read.key, c.key) << terminal << " " << shown(c.sequence);
        }
    }
    EXPECT_TRUE(TerminalKeys::fromTerminfo("no-such-terminal").empty());
    EXPECT_TRUE(TerminalKeys::fromTerminfo("").empty());
}

TEST(TerminalKeys, ATerminfoSequenceTheTableLacksIsRead) {
    TerminalKeys keys = TerminalKeys::common();
    EXPECT_EQ(keys.read("\x1b[25~").kind, Kind::unknown);
    keys.add("\x1b[25~", TerminalKey::f4);
    EXPECT_EQ(keys.read("\x1b[25~").key, TerminalKey::f4);
}

// Sequences that are no key of ours are skipped whole, so their tail never
// reaches the text as letters.
TEST(TerminalKeys, OtherSequencesAreSkippedWhole) {
    const auto keys = TerminalKeys::forTerminal("xterm");
    struct Case {
        std::string input;
        Kind kind;
        std::size_t length;
    };
    const Case cases[] = {
        {"\x1b[1;5A", Kind::unknown, 6},    // Ctrl+Up
        {"\x1b[1;2P", Kind::unknown, 6},    // Shift+F1
        {"\x1b[200~x", Kind::unknown, 6},   // the start of a bracketed paste
        {"\x1bx", Kind::unknown, 2},        // Alt+x
        {"\x1bOx", Kind::unknown, 3},       // a keypad key in application mode
        {"\x1b[[Z", Kind::unknown, 4},      // a console key past F5
        {"\x1b[1;5", Kind::incomplete, 0},  // still arriving
        {"\x1b", Kind::incomplete, 0},      // Escape, or the start of a sequence
    };
    for (const auto& c : cases) {
        const auto read = keys.read(c.input);
        EXPECT_EQ(read.kind, c.kind) << shown(c.input);
        EXPECT_EQ(read.length, c.length) << shown(c.input);
    }
    // A run of parameters with no end is given up rather than waited for forever.
    const std::string endless = "\x1b[" + std::string(40, '1');
    EXPECT_EQ(keys.read(endless).kind, Kind::unknown);
    EXPECT_EQ(keys.read(endless).length, endless.size());
}

}  // namespace
}  // namespace sivo::tools
