#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Dates.h"

namespace sivo {

// One finalised voice text in the user's voice history.
struct VoiceHistoryEntry {
    SystemTime at;
    std::string text;  // unchanged: line breaks, tabs and surrounding spaces included

    bool operator==(const VoiceHistoryEntry&) const = default;
};

// The line format of "voice-history.txt": an ISO 8601 UTC time with whole seconds,
// one TAB, then the text with backslash, TAB, LF and CR escaped, so that a record
// is always one line. Lines whose first non-blank character is "#" are comments.
struct VoiceHistory {
    // The record's line, without its line feed.
    static std::string serialize(const VoiceHistoryEntry& entry);
    // Nothing for a comment, a blank line or a malformed line.
    static std::optional<VoiceHistoryEntry> parseLine(std::string_view line);
    // Every record of a file's text, in file order; other lines are skipped.
    static std::vector<VoiceHistoryEntry> parseFile(std::string_view file);
};

}  // namespace sivo
