#include "platform/base/SystemLog.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace sivo {
namespace {

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

SystemLog::Sink& currentSink() {
    static SystemLog::Sink sink;
    return sink;
}

// Decided once: where standard error leads does not change while the process runs.
SystemLog::Destination processDestination() {
    static const SystemLog::Destination destination =
        SystemLog::destinationFor(STDERR_FILENO, std::getenv("JOURNAL_STREAM"));
    return destination;
}

}  // namespace

SystemLog::Destination SystemLog::destinationFor(int fd, const char* journalStream) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Destination::syslog;
    // systemd names the stream it connected to standard error; when that is still
    // ours, a line there would reach the journal a second time through syslog.
    if (journalStream && *journalStream) {
        unsigned long long device = 0, inode = 0;
        if (std::sscanf(journalStream, "%llu:%llu", &device, &inode) == 2 && device == st.st_dev && inode == st.st_ino)
            return Destination::syslog;
    }
    if (::isatty(fd)) return Destination::standardError;
    // A device that is no terminal is /dev/null or the like: nobody reads it.
    if (S_ISCHR(st.st_mode)) return Destination::syslog;
    return Destination::standardError;
}

void SystemLog::write(std::string_view line) {
    std::string text(line);
    SystemLog::Sink sink;
    {
        std::lock_guard lock(logMutex());
        sink = currentSink();
    }
    if (sink) {
        sink(text);
        return;
    }
    if (processDestination() == Destination::syslog) {
        ::syslog(LOG_NOTICE, "%s", text.c_str());
        return;
    }
    text.push_back('\n');
    std::lock_guard lock(logMutex());
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0) break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void SystemLog::setSink(Sink sink) {
    std::lock_guard lock(logMutex());
    currentSink() = std::move(sink);
}

}  // namespace sivo
