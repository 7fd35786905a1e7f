#include "platform/base/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/base/SystemLog.h"

namespace sivo::paths {

std::filesystem::path home() {
    if (const char* env = std::getenv("HOME"); env && env[0] == '/') return env;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        if (buffer.size() > (1u << 20)) break;
        buffer.resize(buffer.size() * 2);
    }
    if (found && found->pw_dir && found->pw_dir[0] == '/') return found->pw_dir;
    return "/";
}

std::filesystem::path dataFolder() { return home() / "Library" / "Sivo"; }

namespace {

// The data folder holds the user's texts and the account token: closed to others
// even when it was made by someone else first.
void tightenDataFolder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return;
    if ((info.st_mode & 077) == 0) return;
    if (::chmod(folder.c_str(), 0700) == 0)
        SystemLog::write("Sivo: 数据文件夹对他人开放，已收紧为 0700：" + folder.string());
}

bool within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.lexically_normal();
    auto f = folder.lexically_normal();
    auto [end, ignored] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    return end == f.end();
}

}  // namespace

bool ensurePrivateFolder(const std::filesystem::path& folder, std::error_code& error) {
    error.clear();
    if (folder.empty()) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // Walk down from the first missing ancestor so every folder we make is 0700.
    std::vector<std::filesystem::path> missing;
    std::filesystem::path current = folder.lexically_normal();
    while (!current.empty()) {
        struct stat info {};
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                error = std::make_error_code(std::errc::not_a_directory);
                return false;
            }
            break;
        }
        if (errno != ENOENT) {
            error = std::error_code(errno, std::generic_category());
            return false;
        }
        missing.push_back(current);
        auto parent = current.parent_path();
        if (parent == current) break;
        current = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (it->filename().empty()) continue;  // trailing separator
        if (::mkdir(it->c_str(), 0700) == 0) {
            ::chmod(it->c_str(), 0700);  // despite the umask
        } else if (errno != EEXIST) {
            error = std::error_code(errno, std::generic_category());
            return false;
        }
    }
    if (const auto data = dataFolder(); within(folder, data)) tightenDataFolder(data);
    return true;
}

std::filesystem::path ensureDataFolder(std::error_code& error) {
    auto folder = dataFolder();
    ensurePrivateFolder(folder, error);
    return folder;
}

}  // namespace sivo::paths
