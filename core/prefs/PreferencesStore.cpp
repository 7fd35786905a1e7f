#include "core/prefs/PreferencesStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "platform/base/AtomicFile.h"
#include "platform/base/Dates.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/base/Text.h"

namespace sivo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kErrorDomain = "preferences";

enum ErrorCode { encodeFailed = 1, lockFailed = 2, keepAsideFailed = 3, writeFailed = 4 };

Error makeError(ErrorCode code, std::string message) {
    return Error{std::string(kErrorDomain), code, std::move(message)};
}

std::string describe(const std::error_code& error) { return error.message(); }

// Accepts exactly one JSON object whose members are all strings; anything else
// (arrays, nesting, numbers, flags, null) aborts the parse, which also keeps the
// nesting depth at one.
class FlatStringObject final : public nlohmann::json_sax<nlohmann::json> {
public:
    PreferencesStore::Map map;
    bool complete = false;

    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }

    bool start_object(std::size_t) override {
        if (opened_) return false;
        opened_ = true;
        return true;
    }
    bool key(string_t& name) override {
        key_ = std::move(name);
        return true;
    }
    bool string(string_t& value) override {
        if (!opened_ || complete) return false;
        map.insert_or_assign(std::move(key_), std::move(value));
        return true;
    }
    bool end_object() override {
        complete = true;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool opened_ = false;
    std::string key_;
};

void appendJSONString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 0xF];
                } else {
                    out += c;
                }
            }
        }
    }
    out += '"';
}

// What is on disk right now.
struct Snapshot {
    enum class State { missing, decoded, undecodable };
    State state = State::missing;
    PreferencesStore::Map map;
};

// About twenty short keys; a file far past that is not ours.
constexpr std::size_t kFileLimit = 1 << 20;

Snapshot readSnapshot(const fs::path& file) {
    std::error_code error;
    auto bytes = AtomicFile::read(file, error, kFileLimit);
    if (!bytes) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return {};
        return {Snapshot::State::undecodable, {}};
    }
    auto map = PreferencesStore::decode(*bytes);
    if (!map) return {Snapshot::State::undecodable, {}};
    return {Snapshot::State::decoded, std::move(*map)};
}

// An exclusive flock on "<file>.lock", held for one read-modify-write. The lock
// file is never replaced, unlike the preferences file itself, so both programs
// always lock the same inode.
class WriteLock {
public:
    static Result<WriteLock> acquire(const fs::path& file) {
        fs::path lockPath = file;
        lockPath += ".lock";
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            return makeError(lockFailed, "设置无法保存：无法打开锁文件 " + lockPath.string() + "（" +
                                             describe(std::error_code(errno, std::generic_category())) + "）");
        }
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            auto error = std::error_code(errno, std::generic_category());
            ::close(fd);
            return makeError(lockFailed, "设置无法保存：无法锁定 " + lockPath.string() + "（" + describe(error) + "）");
        }
        return WriteLock(fd);
    }

    WriteLock(WriteLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    WriteLock& operator=(WriteLock&&) = delete;
    ~WriteLock() {
        if (fd_ >= 0) ::close(fd_);  // closing drops the flock
    }

private:
    explicit WriteLock(int fd) : fd_(fd) {}
    int fd_;
};

bool copyExclusively(const fs::path& from, const fs::path& to, std::error_code& error) {
    auto bytes = AtomicFile::read(from, error);
    if (!bytes) return false;
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    std::string_view rest = *bytes;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::error_code(n < 0 ? errno : EIO, std::generic_category());
            ::close(fd);
            ::unlink(to.c_str());
            return false;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = std::error_code(errno, std::generic_category());
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

// Keeps the undecodable file under "<file>.corrupt-<stamp>" (never over an
// earlier copy) so that replacing it loses nothing.
Result<void> keepAside(const fs::path& file) {
    const std::string stamp = dates::formatUTC(Clock::current().now(), "yyyyMMdd'T'HHmmss'Z'");
    std::error_code error;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        fs::path aside = file;
        aside += ".corrupt-" + stamp + (attempt == 0 ? std::string() : "-" + std::to_string(attempt));
        if (::link(file.c_str(), aside.c_str()) == 0) {
            SystemLog::write("Sivo: preferences file could not be decoded; kept aside as " + aside.string());
            return {};
        }
        if (errno == EEXIST) continue;
        // No hard links here (or not for this file): copy it instead.
        error.clear();
        if (copyExclusively(file, aside, error)) {
            SystemLog::write("Sivo: preferences file could not be decoded; copied aside as " + aside.string());
            return {};
        }
        if (error == std::errc::file_exists) continue;
        break;
    }
    if (!error) error = std::make_error_code(std::errc::file_exists);
    return makeError(keepAsideFailed,
                     "设置无法保存：无法备份无法读取的设置文件 " + file.string() + "（" + describe(error) + "）");
}

// The folder is made first (a failure there shows up when locking or writing).
void prepareFolder(const fs::path& file) {
    std::error_code ignored;
    paths::ensurePrivateFolder(file.parent_path(), ignored);
}

// Writes `map` over `file`; the caller holds the lock and passes what it read.
Result<void> writeLocked(const fs::path& file, const Snapshot& current, const PreferencesStore::Map& map) {
    auto bytes = PreferencesStore::encode(map);
    if (!bytes) return makeError(encodeFailed, "设置无法保存：内容不是有效的 UTF-8 文本");
    if (current.state == Snapshot::State::undecodable) {
        if (auto kept = keepAside(file); !kept) return kept;
    }
    if (auto error = AtomicFile::write(file, *bytes)) {
        return makeError(writeFailed, "设置无法保存：写入 " + file.string() + " 失败（" + describe(error) + "）");
    }
    return {};
}

void logFailure(const Error& error) { SystemLog::write("Sivo: " + error.message); }

}  // namespace

PreferencesStore::PreferencesStore() : file_(paths::dataFolder() / "preferences.json") {}

PreferencesStore::PreferencesStore(fs::path file) : file_(std::move(file)) {}

// The file is read on the key road; reading and decoding it again is skipped while
// it is provably the same file as last time (same inode, size, modification and
// change times), so a change by either program is still seen at the next read.
PreferencesStore::Map PreferencesStore::load() const {
    struct Seen {
        fs::path file;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
        timespec changed{};
        Map map;
    };
    static std::mutex lock;
    static Seen seen;
    struct ::stat info {};
    if (::stat(file_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return readSnapshot(file_).map;
    auto same = [&](const Seen& s) {
        return s.file == file_ && s.device == info.st_dev && s.inode == info.st_ino && s.size == info.st_size &&
               s.modified.tv_sec == info.st_mtim.tv_sec && s.modified.tv_nsec == info.st_mtim.tv_nsec &&
               s.changed.tv_sec == info.st_ctim.tv_sec && s.changed.tv_nsec == info.st_ctim.tv_nsec;
    };
    {
        std::lock_guard guard(lock);
        if (same(seen)) return seen.map;
    }
    Snapshot read = readSnapshot(file_);
    struct ::stat after {};
    if (read.state == Snapshot::State::decoded && ::stat(file_.c_str(), &after) == 0 && after.st_ino == info.st_ino &&
        after.st_mtim.tv_nsec == info.st_mtim.tv_nsec && after.st_mtim.tv_sec == info.st_mtim.tv_sec &&
        after.st_size == info.st_size) {
        std::lock_guard guard(lock);
        seen = Seen{file_, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, read.map};
    }
    return std::move(read.map);
}

std::optional<std::string> PreferencesStore::string(std::string_view key) const {
    auto map = load();
    auto found = map.find(std::string(key));
    if (found == map.end()) return std::nullopt;
    return std::move(found->second);
}

Result<PreferencesStore::Map> PreferencesStore::update(const std::function<bool(Map&)>& change) const {
    prepareFolder(file_);
    auto lock = WriteLock::acquire(file_);
    if (!lock) {
        logFailure(lock.error());
        return lock.error();
    }
    Snapshot current = readSnapshot(file_);
    Map map = current.map;
    if (!change(map)) return current.map;
    if (auto written = writeLocked(file_, current, map); !written) {
        logFailure(written.error());
        return written.error();
    }
    return map;
}

Result<void> PreferencesStore::set(std::string_view key, std::string_view value) const {
    auto updated = update([&](Map& map) {
        map.insert_or_assign(std::string(key), std::string(value));
        return true;
    });
    if (!updated) return updated.error();
    return {};
}

Result<void> PreferencesStore::save(const Map& map) const {
    auto updated = update([&](Map& current) {
        current = map;
        return true;
    });
    if (!updated) return updated.error();
    return {};
}

std::optional<std::string> PreferencesStore::encode(const Map& map) {
    std::string out = "{\n";
    bool first = true;
    for (const auto& [key, value] : map) {
        if (!text::isValidUtf8(key) || !text::isValidUtf8(value)) return std::nullopt;
        if (!first) out += ",\n";
        first = false;
        out += "  ";
        appendJSONString(out, key);
        out += " : ";
        appendJSONString(out, value);
    }
    out += "\n}";
    return out;
}

std::optional<PreferencesStore::Map> PreferencesStore::decode(std::string_view bytes) {
    FlatStringObject reader;
    bool parsed = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader);
    if (!parsed || !reader.complete) return std::nullopt;
    return std::move(reader.map);
}

}  // namespace sivo
