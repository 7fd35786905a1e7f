#include "shell/enginehost/RimeSeeder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

// A first seed is made in a sibling folder with this prefix and renamed into place
// whole; leftovers of a start killed meanwhile are removed.
std::string stagingPrefix(const fs::path& destination) { return "." + destination.filename().string() + ".seeding-"; }

// Single files being copied into an existing folder carry this infix until renamed.
constexpr const char* kPartInfix = ".seeding-";

void removeLeftovers(const fs::path& folder, const std::string& prefix) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind(prefix, 0) == 0) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

// Temporaries of single-file copies a killed start left: ".<name>.seeding-XXXXXX".
void removePartFiles(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const auto at = name.rfind(kPartInfix);
        if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at == 0 ||
            name.size() - at - std::char_traits<char>::length(kPartInfix) != 6)
            continue;
        std::error_code ignored;
        if (it->symlink_status(ignored).type() == fs::file_type::regular) fs::remove(it->path(), ignored);
    }
}

// One flush of the file system for every file copied, rather than one per file.
std::error_code flushed(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lastError();
    std::error_code error;
    if (::syncfs(fd) != 0) error = lastError();
    ::close(fd);
    return error;
}

bool anythingAt(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// Copies one file through a private temporary beside the target, renamed over
// nothing: a file is either there whole or not at all. Its bytes reach the disk
// with the whole seed's (`flushed`), before the marker says the seed is complete.
std::error_code copyFile(const fs::path& from, const fs::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return lastError();
    std::string pattern = (to.parent_path() / ("." + to.filename().string() + kPartInfix + "XXXXXX")).string();
    int out = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (out < 0) {
        const auto error = lastError();
        ::close(in);
        return error;
    }
    ::fchmod(out, 0600);
    std::error_code error;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = lastError();
            break;
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                error = lastError();
                break;
            }
            done += put;
        }
        if (error) break;
    }
    // The copy keeps the seed's date: the engine's compiled data in the seed records
    // its sources' dates, and a source dated anew would make it compile them again.
    struct stat info {};
    if (!error && ::fstat(in, &info) == 0) {
        const timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
        ::futimens(out, times);
    }
    ::close(in);
    if (::close(out) != 0 && !error) error = lastError();
    // Another writer may have made the file meanwhile; it wins.
    if (!error && ::linkat(AT_FDCWD, pattern.c_str(), AT_FDCWD, to.c_str(), 0) != 0 && errno != EEXIST)
        error = lastError();
    ::unlink(pattern.c_str());
    return error;
}

// Copies what of `seed` is missing under `folder`, recursively; folders are made
// 0700 and files 0600. Whatever exists already is left as it is.
std::error_code copyMissing(const fs::path& seed, const fs::path& folder) {
    removePartFiles(folder);
    std::error_code error;
    for (fs::directory_iterator it(seed, error), end; !error && it != end; it.increment(error)) {
        const fs::path target = folder / it->path().filename();
        const auto type = it->symlink_status(error).type();
        if (error) return error;
        if (type == fs::file_type::directory) {
            if (!anythingAt(target)) {
                if (::mkdir(target.c_str(), 0700) != 0 && errno != EEXIST) return lastError();
                ::chmod(target.c_str(), 0700);
            }
            if (fs::is_directory(fs::symlink_status(target, error))) {
                if (auto failed = copyMissing(it->path(), target)) return failed;
            }
        } else if (!anythingAt(target)) {
            if (auto failed = copyFile(it->path(), target)) return failed;
        }
    }
    return error;
}

}  // namespace

void RimeSeeder::seedIfNeeded(const fs::path& destination) { seedIfNeeded(destination, mainBundleSharedSupport()); }

void RimeSeeder::seedIfNeeded(const fs::path& destination, const std::optional<fs::path>& sharedSupportFolder) {
    std::error_code error;
    const auto type = fs::symlink_status(destination, error).type();
    // A file, a link or anything else that is not a folder belongs to the user.
    if (type != fs::file_type::not_found && type != fs::file_type::directory) return;
    if (type == fs::file_type::directory && anythingAt(destination / kMarker)) return;
    if (!sharedSupportFolder) return;
    const fs::path seed = *sharedSupportFolder / "RimeSeed";
    if (!fs::is_directory(seed, error)) return;

    const fs::path parent = destination.parent_path();
    if (!paths::ensurePrivateFolder(parent, error)) {
        SystemLog::write("Sivo: Rime 数据播种失败 " + error.message());
        return;
    }
    const std::string prefix = stagingPrefix(destination);
    removeLeftovers(parent, prefix);

    if (type == fs::file_type::not_found) {
        // A first seed: copied beside the folder, marked, and renamed into place whole.
        std::string pattern = (parent / (prefix + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) {
            SystemLog::write("Sivo: Rime 数据播种失败 " + lastError().message());
            return;
        }
        const fs::path staging = pattern;
        error = copyMissing(seed, staging);
        if (!error) error = flushed(staging);
        if (!error) error = AtomicFile::write(staging / kMarker, "", 0600);
        if (!error) fs::rename(staging, destination, error);
        if (error) {
            std::error_code ignored;
            fs::remove_all(staging, ignored);
        }
    } else {
        // A folder without the marker: complete it, then mark it.
        error = copyMissing(seed, destination);
        if (!error) error = flushed(destination);
        if (!error) error = AtomicFile::write(destination / kMarker, "", 0600);
    }
    if (error) {
        SystemLog::write("Sivo: Rime 数据播种失败 " + error.message());
        return;
    }
    SystemLog::write("Sivo: 已播种 Rime 数据到 " + destination.string());
}

std::optional<fs::path> RimeSeeder::mainBundleSharedSupport() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const fs::path macOS = executable.parent_path();
    const fs::path contents = macOS.parent_path();
    if (macOS.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    const fs::path sharedSupport = contents / "SharedSupport";
    if (!fs::is_directory(sharedSupport, error)) return std::nullopt;
    return sharedSupport;
}

}  // namespace sivo
