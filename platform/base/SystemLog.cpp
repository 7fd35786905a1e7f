#include "platform/base/SystemLog.h"

#include <syslog.h>
#include <unistd.h>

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

}  // namespace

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
    ::syslog(LOG_NOTICE, "%s", text.c_str());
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
