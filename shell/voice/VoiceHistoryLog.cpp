#include "shell/voice/VoiceHistoryLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"

namespace sivo {
namespace {

// Writes all of `bytes` to `fd`; false when any write fails.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

const std::string& VoiceHistoryLog::headerTemplate() {
    static const std::string header =
        "# Sivo 语音输入历史 —— 每次语音定稿记一条（含翻译定稿与失焦复制进剪贴板的）\n"
        "# 永久保存、只存本机、不进任何网络请求；不想留就删行或清空本文件。\n"
        "# 每行两列，TAB 分隔：时间\t文本（\\n 表示换行）\n";
    return header;
}

std::filesystem::path VoiceHistoryLog::url() { return paths::dataFolder() / "voice-history.txt"; }

void VoiceHistoryLog::append(std::string_view text, SystemTime at) {
    if (text::trimWhitespaceAndNewlines(text).empty()) return;
    // The line is written only as the exact text: nothing lossy.
    if (!text::isValidUtf8(text)) return;
    std::error_code error;
    paths::ensureDataFolder(error);
    const auto path = url();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
        // The history is the user's own words: readable by the user alone.
        (void)AtomicFile::write(path, headerTemplate(), 0600);
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    std::string line;
    // A file edited by hand may lack its last line feed; without one the entry
    // would be glued to that line and both would be lost to the reader.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') line += '\n';
    }
    line += VoiceHistory::serialize(VoiceHistoryEntry{at, std::string(text)});
    line += '\n';
    // One write with O_APPEND: the line lands whole at the end.
    (void)writeAll(fd, line);
    ::close(fd);
}

std::vector<VoiceHistoryEntry> VoiceHistoryLog::load() {
    std::error_code error;
    const auto bytes = AtomicFile::read(url(), error);
    if (!bytes || !text::isValidUtf8(*bytes)) return {};
    auto entries = VoiceHistory::parseFile(*bytes);
    std::reverse(entries.begin(), entries.end());
    return entries;
}

}  // namespace sivo
