#include "shell/meeting/MeetingFolderLayout.h"

#include <cinttypes>
#include <cstdio>

#include "platform/base/Paths.h"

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

}  // namespace sivo
