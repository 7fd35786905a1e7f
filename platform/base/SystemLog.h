#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sivo {

// The system log: lines such as "Sivo: ..." go out once, to standard error when
// that is a terminal, a pipe or a file, and to syslog (the journal) when the
// process runs under a session or service whose standard error is the journal
// already, nothing (/dev/null) or closed. Tests capture them with a sink.
struct SystemLog {
    static void write(std::string_view line);

    using Sink = std::function<void(const std::string& line)>;
    // Replaces the destination with `sink` (nullptr restores it).
    static void setSink(Sink sink);

    enum class Destination { standardError, syslog };
    // Where the lines of a process go whose standard error is `fd`, given its
    // JOURNAL_STREAM variable ("device:inode" of the journal's stream; may be null).
    static Destination destinationFor(int fd, const char* journalStream);
};

}  // namespace sivo
