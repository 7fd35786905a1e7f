#include "platform/base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <utility>

#include "platform/base/RegularFile.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TemporarySibling.h"

namespace sivo {
namespace {

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // close() reports late write errors (e.g. on network file systems).
    int close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

std::error_code writeAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return {};
}

// Fills `fd` with `bytes` at exactly `mode` and makes them durable.
std::error_code fillTemporary(Descriptor& file, std::string_view bytes, mode_t mode) {
    // The umask may have narrowed the mode; set it exactly before any byte lands.
    if (::fchmod(file.get(), mode & 07777) != 0) return lastError();
    if (auto error = writeAll(file.get(), bytes)) return error;
    if (::fsync(file.get()) != 0) return lastError();
    return {};
}

// An unnamed file in `folder` (O_TMPFILE): a writer killed while writing leaves
// nothing behind. -1 with errno set where the file system cannot make one.
int openUnnamed(const std::filesystem::path& folder, mode_t mode) {
#ifdef O_TMPFILE
    return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 07777);
#else
    (void)folder;
    (void)mode;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

bool unnamedUnsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// Gives the unnamed file a hidden name beside its target, for the rename.
std::error_code nameUnnamed(int fd, const std::filesystem::path& folder, const std::string& name,
                            std::filesystem::path& temporary) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder / TemporarySibling::hiddenName(name);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
        if (errno == EEXIST) continue;
        if (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, temporary.c_str(), AT_EMPTY_PATH) == 0) return {};
        return lastError();
    }
    return std::make_error_code(std::errc::file_exists);
}

// Makes a rename in `folder` durable.
void syncFolder(const std::filesystem::path& folder) {
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

// Logs a file that a read refused, once per file and reason for the process.
void refused(const std::filesystem::path& path, const char* why) {
    static std::mutex lock;
    static std::set<std::string> logged;
    {
        std::lock_guard guard(lock);
        if (!logged.insert(path.string() + '\n' + why).second) return;
    }
    SystemLog::write("Sivo: 未读取 " + path.string() + "（" + why + "）");
}

}  // namespace

std::error_code AtomicFile::write(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    if (path.filename().empty()) return std::make_error_code(std::errc::is_a_directory);
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    const std::string name = path.filename().string();
    TemporarySibling::sweepDeadWriters(folder, name);

    std::filesystem::path temporary;
    std::error_code error;
    int raw = openUnnamed(folder, mode);
    if (raw >= 0) {
        // The file gets a name only once it is whole, just before the rename.
        Descriptor file(raw);
        error = fillTemporary(file, bytes, mode);
        if (!error) error = nameUnnamed(file.get(), folder, name, temporary);
        if (error) return error;
        // Rename straight after naming: the name exists only for that instant.
        if (::rename(temporary.c_str(), path.c_str()) != 0) error = lastError();
        if (!error && file.close() != 0) error = lastError();
        if (error) ::unlink(temporary.c_str());
        if (error) return error;
        syncFolder(folder);
        return {};
    } else {
        if (!unnamedUnsupported(errno)) return lastError();
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary = folder / TemporarySibling::hiddenName(name);
            raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
            if (raw >= 0 || errno != EEXIST) break;
        }
        if (raw < 0) return lastError();
        Descriptor file(raw);
        error = fillTemporary(file, bytes, mode);
        if (!error && file.close() != 0) error = lastError();
    }
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = lastError();
    if (error) {
        if (!temporary.empty()) ::unlink(temporary.c_str());
        return error;
    }

    syncFolder(folder);
    return {};
}

namespace {

// The rest of a read once the file is open (or failed to open, with errno set).
std::optional<std::string> readOpened(int raw, const std::filesystem::path& path, std::error_code& error,
                                      std::size_t limit) {
    if (raw < 0) {
        error = lastError();
        if (error == std::errc::is_a_directory) refused(path, "是文件夹");
        if (error == std::errc::no_such_device) refused(path, "不是普通文件");
        if (error == std::errc::too_many_symbolic_link_levels) refused(path, "是链接");
        return std::nullopt;
    }
    Descriptor file(raw);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        error = lastError();
        return std::nullopt;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        error = std::make_error_code(std::errc::file_too_large);
        refused(path, "文件过大");
        return std::nullopt;
    }
    std::string contents;
    contents.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = lastError();
            return std::nullopt;
        }
        if (got == 0) break;
        // A file that grows while it is read is held to the limit all the same.
        if (contents.size() + static_cast<std::size_t>(got) > limit) {
            error = std::make_error_code(std::errc::file_too_large);
            refused(path, "文件过大");
            return std::nullopt;
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    return contents;
}

}  // namespace

std::optional<std::string> AtomicFile::read(const std::filesystem::path& path, std::error_code& error,
                                            std::size_t limit) {
    error.clear();
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    return readOpened(RegularFile::open(path), path, error, limit);
}

std::optional<std::string> AtomicFile::readBelow(const std::filesystem::path& folder,
                                                 const std::filesystem::path& relative, std::error_code& error,
                                                 std::size_t limit) {
    error.clear();
    return readOpened(RegularFile::openBelow(folder, relative), folder / relative, error, limit);
}

bool AtomicFile::isRefusal(const std::error_code& error) {
    return error == std::errc::is_a_directory || error == std::errc::no_such_device ||
           error == std::errc::file_too_large || error == std::errc::too_many_symbolic_link_levels;
}

std::optional<std::string> AtomicFile::read(const std::filesystem::path& path, std::size_t limit) {
    std::error_code ignored;
    return read(path, ignored, limit);
}

}  // namespace sivo
