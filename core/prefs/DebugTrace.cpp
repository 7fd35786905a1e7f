#include "core/prefs/DebugTrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/Dates.h"
#include "platform/base/Paths.h"

namespace sivo {

namespace {

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a failed write is dropped
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

const std::filesystem::path& DebugTrace::url() {
    static const std::filesystem::path file = paths::dataFolder() / "debug.log";
    return file;
}

void DebugTrace::log(std::string_view message) { log(message, url()); }

void DebugTrace::log(std::string_view message, const std::filesystem::path& file) {
    std::string line = dates::formatLocal(Clock::current().now(), "MM-dd HH:mm:ss.SSS");
    line += ' ';
    line += message;
    line += '\n';

    // Discarded whole rather than trimmed; a file of exactly the limit stays.
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > kSizeLimit) {
        ::unlink(file.c_str());
    }

    // Append when the file is there; otherwise create it with this line alone. The
    // folder is never created: without it both opens fail and the line is dropped.
    // O_APPEND keeps the two programs' lines from overwriting each other.
    // Non-blocking and only into a regular file: a FIFO in its place would hold the
    // caller until something reads it.
    constexpr int kAppend = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(file.c_str(), kAppend);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(file.c_str(), kAppend | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno == EEXIST) fd = ::open(file.c_str(), kAppend);
    }
    if (fd < 0) return;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    writeAll(fd, line);
    ::close(fd);
}

}  // namespace sivo
