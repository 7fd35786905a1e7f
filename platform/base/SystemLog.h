#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sivo {

// The system log: lines such as "Sivo: ..." go to syslog and to stderr. Tests
// capture them with a sink.
struct SystemLog {
    static void write(std::string_view line);

    using Sink = std::function<void(const std::string& line)>;
    // Replaces syslog and stderr with `sink` (nullptr restores them).
    static void setSink(Sink sink);
};

}  // namespace sivo
