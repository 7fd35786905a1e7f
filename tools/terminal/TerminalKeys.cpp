#include "tools/terminal/TerminalKeys.h"

#include <term.h>
#include <unistd.h>

#include <algorithm>

namespace sivo::tools {

namespace {

constexpr std::size_t kLongestSequence = 16;

struct Capability {
    const char* name;
    TerminalKey key;
};

constexpr Capability kCapabilities[] = {
    {"kf1", TerminalKey::f1},       {"kf2", TerminalKey::f2},
    {"kf3", TerminalKey::f3},       {"kf4", TerminalKey::f4},
    {"kf5", TerminalKey::f5},       {"kf6", TerminalKey::f6},
    {"kf7", TerminalKey::f7},       {"kf8", TerminalKey::f8},
    {"kf9", TerminalKey::f9},       {"kf10", TerminalKey::f10},
    {"kf11", TerminalKey::f11},     {"kf12", TerminalKey::f12},
    {"kcuu1", TerminalKey::up},     {"kcud1", TerminalKey::down},
    {"kcub1", TerminalKey::left},   {"kcuf1", TerminalKey::right},
    {"khome", TerminalKey::home},   {"kend", TerminalKey::end},
    {"kpp", TerminalKey::pageUp},   {"knp", TerminalKey::pageDown},
    {"kich1", TerminalKey::insert}, {"kdch1", TerminalKey::forwardDelete},
    {"kcbt", TerminalKey::backTab},
};

// The length of a sequence no table knows, when its end can be told: a control
// sequence runs to its final byte, "ESC O" and the Linux console's "ESC [ [" take
// one more byte, anything else after ESC is one byte (Alt with a key). 0 when more
// bytes are needed.
std::size_t genericLength(std::string_view input) {
    if (input.size() < 2) return 0;
    if (input[1] == 'O') return input.size() >= 3 ? 3 : 0;
    if (input[1] != '[') return 2;
    if (input.size() >= 3 && input[2] == '[') return input.size() >= 4 ? 4 : 0;
    for (std::size_t i = 2; i < input.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(input[i]);
        if (c >= 0x40 && c <= 0x7E) return i + 1;
        if (c < 0x20 || c > 0x3F) return i;  // not part of a control sequence: cut it off before
    }
    return input.size() > kLongestSequence ? input.size() : 0;
}

}  // namespace

TerminalKeys TerminalKeys::common() {
    TerminalKeys keys;
    using K = TerminalKey;
    const std::pair<const char*, TerminalKey> table[] = {
        // xterm (and most terminals that follow it), in normal and application mode
        {"\x1bOP", K::f1},
        {"\x1bOQ", K::f2},
        {"\x1bOR", K::f3},
        {"\x1bOS", K::f4},
        {"\x1b[A", K::up},
        {"\x1b[B", K::down},
        {"\x1b[C", K::right},
        {"\x1b[D", K::left},
        {"\x1bOA", K::up},
        {"\x1bOB", K::down},
        {"\x1bOC", K::right},
        {"\x1bOD", K::left},
        {"\x1b[H", K::home},
        {"\x1b[F", K::end},
        {"\x1bOH", K::home},
        {"\x1bOF", K::end},
        {"\x1b[Z", K::backTab},
        // the VT220 keys that xterm, rxvt and the Linux console share
        {"\x1b[2~", K::insert},
        {"\x1b[3~", K::forwardDelete},
        {"\x1b[5~", K::pageUp},
        {"\x1b[6~", K::pageDown},
        {"\x1b[15~", K::f5},
        {"\x1b[17~", K::f6},
        {"\x1b[18~", K::f7},
        {"\x1b[19~", K::f8},
        {"\x1b[20~", K::f9},
        {"\x1b[21~", K::f10},
        {"\x1b[23~", K::f11},
        {"\x1b[24~", K::f12},
        // rxvt (and xterm in its VT220 mode)
        {"\x1b[11~", K::f1},
        {"\x1b[12~", K::f2},
        {"\x1b[13~", K::f3},
        {"\x1b[14~", K::f4},
        {"\x1b[7~", K::home},
        {"\x1b[8~", K::end},
        // the Linux console
        {"\x1b[[A", K::f1},
        {"\x1b[[B", K::f2},
        {"\x1b[[C", K::f3},
        {"\x1b[[D", K::f4},
        {"\x1b[[E", K::f5},
        {"\x1b[1~", K::home},
        {"\x1b[4~", K::end},
    };
    for (const auto& [sequence, key] : table) keys.add(sequence, key);
    return keys;
}

TerminalKeys TerminalKeys::forTerminal(const std::string& term) {
    TerminalKeys keys = common();
    for (auto& [sequence, key] : fromTerminfo(term)) keys.add(std::move(sequence), key);
    return keys;
}

std::vector<std::pair<std::string, TerminalKey>> TerminalKeys::fromTerminfo(const std::string& term) {
    std::vector<std::pair<std::string, TerminalKey>> found;
    if (term.empty()) return found;
    // setupterm() makes the entry current; whatever was current before is put back.
    TERMINAL* previous = cur_term;
    int error = 0;
    if (setupterm(term.c_str(), STDOUT_FILENO, &error) != 0) {
        set_curterm(previous);
        return found;
    }
    for (const auto& capability : kCapabilities) {
        const char* value = tigetstr(capability.name);
        // Absent is null, "not a string capability" is (char*)-1.
        if (value == nullptr || value == reinterpret_cast<const char*>(-1)) continue;
        const std::string sequence(value);
        // Keys that send a plain control character (Backspace) are read as such.
        if (sequence.size() >= 2 && sequence[0] == '\x1b' && sequence.size() <= kLongestSequence)
            found.emplace_back(sequence, capability.key);
    }
    TERMINAL* loaded = set_curterm(previous);
    del_curterm(loaded);
    return found;
}

void TerminalKeys::add(std::string sequence, TerminalKey key) { sequences_[std::move(sequence)] = key; }

TerminalKeys::Read TerminalKeys::read(std::string_view input) const {
    Read read;
    if (input.empty()) return read;
    bool longerMayCome = false;
    std::size_t best = 0;
    // Sequences that share the input's first two bytes sit together in the map.
    const std::string_view head = input.substr(0, std::min<std::size_t>(2, input.size()));
    for (auto it = sequences_.lower_bound(head); it != sequences_.end() && it->first.starts_with(head); ++it) {
        const std::string& sequence = it->first;
        if (input.size() >= sequence.size()) {
            if (input.compare(0, sequence.size(), sequence) == 0 && sequence.size() > best) {
                best = sequence.size();
                read.key = it->second;
            }
        } else if (sequence.compare(0, input.size(), input) == 0) {
            longerMayCome = true;
        }
    }
    if (best > 0) {
        read.kind = Read::Kind::key;
        read.length = best;
        return read;
    }
    if (longerMayCome) return read;
    read.length = genericLength(input);
    if (read.length > 0) read.kind = Read::Kind::unknown;
    return read;
}

}  // namespace sivo::tools
