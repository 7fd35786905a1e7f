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

// Writes `bytes` exactly, creating the folders above it.
inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace sivo::testing
