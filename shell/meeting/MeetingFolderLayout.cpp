#include "shell/meeting/MeetingFolderLayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"

namespace sivo {

const std::filesystem::path& MeetingFolderLayout::meetingsRoot() {
    static const std::filesystem::path root = paths::home() / "Library" / "Sivo" / "Meetings";
    return root;
}

std::string MeetingFolderLayout::folderDate(SystemTime start) { return dates::formatLocal(start, folderDatePattern); }

std::optional<SystemTime> MeetingFolderLayout::parseFolderDate(const std::string& text) {
    return dates::parseLocal(text, folderDatePattern);
}

std::string MeetingFolderLayout::folderName(SystemTime start, const Uuid& meetingID) {
    return folderDate(start) + "-" + meetingID.lower().substr(0, 8);
}

std::filesystem::path MeetingFolderLayout::workFolder(const std::filesystem::path& meetingFolder,
                                                      const Uuid& attemptID) {
    return meetingFolder / workFolderName / attemptID.lower();
}

std::filesystem::path MeetingFolderLayout::generationFolder(const std::filesystem::path& meetingFolder,
                                                            std::int64_t generation) {
    char name[32];
    std::snprintf(name, sizeof name, "%06" PRId64, generation);
    return meetingFolder / generationsFolderName / name;
}

bool MeetingFolderLayout::createPrivateFolders(const std::filesystem::path& folder, std::error_code& error) {
    return paths::ensurePrivateFolder(folder, error);
}

bool MeetingFolderLayout::isUsersOwn(const std::filesystem::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    // Logged once per folder: the archive lists the root again and again.
    const auto refuse = [&](const char* why) {
        static std::mutex lock;
        static std::set<std::string> logged;
        std::lock_guard guard(lock);
        if (logged.insert(folder.string() + why).second)
            SystemLog::write(std::string("Sivo meeting: ") + why + "，已跳过：" + folder.string());
        return false;
    };
    if (!S_ISDIR(info.st_mode)) return false;  // a file or link there is no meeting
    if (info.st_uid != ::geteuid()) return refuse("会议文件夹属于其他用户");
    if ((info.st_mode & 077) == 0) return true;
    if (::chmod(folder.c_str(), 0700) == 0) return true;
    if ((info.st_mode & 022) != 0) return refuse("会议文件夹可被他人写入");
    return true;
}

}  // namespace sivo
