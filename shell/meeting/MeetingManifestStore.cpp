#include "shell/meeting/MeetingManifestStore.h"

#include "platform/base/AtomicFile.h"
#include "shell/meeting/MeetingFolderLayout.h"

namespace sivo {

Result<void> MeetingManifestStore::save(const MeetingManifest& manifest, const std::filesystem::path& folder) {
    const std::string text = manifest.encode();
    // Private like the recording it describes.
    if (auto error = AtomicFile::write(folder / MeetingFolderLayout::manifestFileName, text, 0600)) {
        return Error{"meeting", 2, "会议记录文件写入失败：" + error.message()};
    }
    return {};
}

Result<MeetingManifest> MeetingManifestStore::load(const std::filesystem::path& folder) {
    std::error_code error;
    // Not through a link: the manifest names the files that processing uploads.
    auto text = AtomicFile::readBelow(folder, MeetingFolderLayout::manifestFileName, error);
    if (!text) return Error{"meeting", 3, "会议记录文件无法读取：" + error.message()};
    return MeetingManifest::decode(*text);
}

}  // namespace sivo
