#include "platform/base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace sivo {
namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Keeps `fd` only when it is a regular file, then makes reads on it block again.
int keepRegular(int fd) {
    if (fd < 0) return -1;
    struct stat info {};
    int refusal = 0;
    if (::fstat(fd, &info) != 0) {
        refusal = errno;
    } else if (S_ISDIR(info.st_mode)) {
        refusal = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        refusal = ENODEV;
    }
    if (refusal == 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
        refusal = errno;
    }
    ::close(fd);
    errno = refusal;
    return -1;
}

// A folder opened without following a link; a link in its place is ELOOP (the
// kernel says ENOTDIR for a link opened as a folder without following it).
int openFolder(int at, const char* name) {
    const int fd = ::openat(at, name, O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0 || errno != ENOTDIR) return fd;
    struct stat info {};
    if (::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        errno = ELOOP;
    } else {
        errno = ENOTDIR;
    }
    return -1;
}

}  // namespace

int RegularFile::open(const std::filesystem::path& path, bool followLinks) {
    return keepRegular(::open(path.c_str(), kReadFlags | (followLinks ? 0 : O_NOFOLLOW)));
}

int RegularFile::openBelow(const std::filesystem::path& folder, const std::filesystem::path& relative) {
    int current = openFolder(AT_FDCWD, folder.c_str());
    if (current < 0) return -1;
    std::filesystem::path steps = relative.lexically_normal();
    std::vector<std::string> names;
    for (const auto& step : steps) {
        const std::string name = step.string();
        if (name.empty() || name == ".") continue;
        names.push_back(name);
    }
    if (names.empty() || relative.is_absolute() || names.front() == "..") {
        ::close(current);
        errno = EINVAL;
        return -1;
    }
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const int next = openFolder(current, names[i].c_str());
        const int saved = errno;
        ::close(current);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        current = next;
    }
    const int fd = ::openat(current, names.back().c_str(), kReadFlags | O_NOFOLLOW);
    const int saved = errno;
    ::close(current);
    if (fd < 0) {
        errno = saved;
        return -1;
    }
    return keepRegular(fd);
}

}  // namespace sivo
