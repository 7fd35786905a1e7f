#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace sivo {

// Whole-file reads and crash-safe whole-file writes.
struct AtomicFile {
    // Writes `bytes` to a temporary file in the same folder, created with `mode`,
    // fsyncs it and renames it over `path`. The folder must exist. On failure the
    // temporary file is removed and `path` is left as it was.
    static std::error_code write(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

    // The whole file, or nullopt with `error` set (ENOENT when it does not exist).
    static std::optional<std::string> read(const std::filesystem::path& path, std::error_code& error);
    static std::optional<std::string> read(const std::filesystem::path& path);
};

}  // namespace sivo
