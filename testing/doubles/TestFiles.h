#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace sivo::testing {

// The file's bytes as they are on disk ("" when it is missing).
inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Creates `folder` and the folders above it that are missing, private (0700) as the
// program makes its own.
inline void makeFolders(const std::filesystem::path& folder) {
    if (folder.empty() || std::filesystem::exists(folder)) return;
    makeFolders(folder.parent_path());
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

// Writes `bytes` exactly, creating the folders above it (0700).
inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    makeFolders(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace sivo::testing
