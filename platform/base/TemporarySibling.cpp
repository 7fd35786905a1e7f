#include "platform/base/TemporarySibling.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <random>

namespace sivo {
namespace {

std::string randomSuffix() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(alphabet) - 2);
    std::string suffix(12, ' ');
    for (char& c : suffix) c = alphabet[pick(engine)];
    return suffix;
}

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

std::filesystem::path folderOf(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string TemporarySibling::hiddenName(const std::string& targetName) {
    return "." + targetName + "." + std::to_string(::getpid()) + "." + randomSuffix();
}

void TemporarySibling::sweepDeadWriters(const std::filesystem::path& folder, const std::string& targetName) {
    const std::string prefix = "." + targetName + ".";
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (!entry.starts_with(prefix)) continue;
        const std::string rest = entry.substr(prefix.size());
        const auto dot = rest.find('.');
        if (dot == std::string::npos || dot == 0 || rest.size() - dot - 1 != 12) continue;
        long pid = 0;
        bool digits = true;
        for (std::size_t i = 0; i < dot && digits; ++i) {
            digits = rest[i] >= '0' && rest[i] <= '9' && i < 9;
            if (digits) pid = pid * 10 + (rest[i] - '0');
        }
        if (!digits || pid <= 0) continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlink(it->path().c_str());
    }
}

TemporarySibling::TemporarySibling(std::filesystem::path target) : target_(std::move(target)) {
    const std::filesystem::path folder = folderOf(target_);
    const std::string name = target_.filename().string();
    sweepDeadWriters(folder, name);
    std::error_code ignored;
    do {
        path_ = folder / hiddenName(name);
    } while (std::filesystem::exists(path_, ignored));
}

TemporarySibling::~TemporarySibling() {
    if (!committed_) ::unlink(path_.c_str());
}

std::error_code TemporarySibling::commit() {
    std::error_code error;
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
    } else {
        if (::fsync(fd) != 0) error = lastError();
        ::close(fd);
    }
    if (!error && ::rename(path_.c_str(), target_.c_str()) != 0) error = lastError();
    if (error) {
        ::unlink(path_.c_str());
        return error;
    }
    committed_ = true;
    syncFolder(folderOf(target_));
    return {};
}

}  // namespace sivo
