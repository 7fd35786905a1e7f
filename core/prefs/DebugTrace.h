#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace sivo {

// The developer's trace of the hard-to-watch roads (voice, focus, translate,
// accessibility, learning, appearance): one line per event, "MM-dd HH:mm:ss.SSS",
// a space and the message, appended to Library/Sivo/debug.log. Always on; never
// fails towards the caller. It never creates the data folder: without it, lines
// are dropped. A file grown past 2 MiB is removed and started afresh.
struct DebugTrace {
    DebugTrace() = delete;

    static constexpr std::uintmax_t kSizeLimit = 2'097'152;

    // <home>/Library/Sivo/debug.log, fixed at the first use.
    static const std::filesystem::path& url();
    static void log(std::string_view message);
    // The same, into `file` (tests point this at a temporary folder).
    static void log(std::string_view message, const std::filesystem::path& file);
};

}  // namespace sivo
