#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

namespace sivo {
namespace {

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

std::string randomSuffix() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string suffix(12, ' ');
    for (char& c : suffix) c = alphabet[pick(engine)];
    return suffix;
}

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

}  // namespace

std::error_code AtomicFile::write(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    if (path.filename().empty()) return std::make_error_code(std::errc::is_a_directory);
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";

    std::filesystem::path temporary;
    int raw = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder / ("." + path.filename().string() + "." + randomSuffix());
        raw = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
        if (raw >= 0 || errno != EEXIST) break;
    }
    if (raw < 0) return lastError();

    Descriptor file(raw);
    std::error_code error;
    // The umask may have narrowed the mode; set it exactly before any byte lands.
    if (::fchmod(file.get(), mode & 07777) != 0) error = lastError();
    if (!error) error = writeAll(file.get(), bytes);
    if (!error && ::fsync(file.get()) != 0) error = lastError();
    if (!error && file.close() != 0) error = lastError();
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = lastError();
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }

    // Make the rename itself durable.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return {};
}

std::optional<std::string> AtomicFile::read(const std::filesystem::path& path, std::error_code& error) {
    error.clear();
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) {
        error = lastError();
        return std::nullopt;
    }
    Descriptor file(raw);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        error = lastError();
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        error = std::make_error_code(std::errc::is_a_directory);
        return std::nullopt;
    }
    std::string contents;
    if (S_ISREG(info.st_mode) && info.st_size > 0) contents.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = lastError();
            return std::nullopt;
        }
        if (got == 0) break;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    return contents;
}

std::optional<std::string> AtomicFile::read(const std::filesystem::path& path) {
    std::error_code ignored;
    return read(path, ignored);
}

}  // namespace sivo
