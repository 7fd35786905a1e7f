#pragma once

#include <sys/types.h>

#include <cstddef>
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
    // Files of the data folder are private: 0600 unless asked otherwise.
    static std::error_code write(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

    // Whole-file reads take regular files only (a FIFO would block, a device never
    // end) of at most `limit` bytes.
    static constexpr std::size_t kReadLimit = 4 << 20;
    // The whole file, or nullopt with `error` set: ENOENT when it does not exist,
    // EISDIR for a folder, ENODEV for anything else that is not a regular file,
    // EFBIG past the limit. A refused file is logged once.
    static std::optional<std::string> read(const std::filesystem::path& path, std::error_code& error,
                                           std::size_t limit = kReadLimit);
    static std::optional<std::string> read(const std::filesystem::path& path, std::size_t limit = kReadLimit);
    // The file at `relative` below `folder`, as read() but with no link followed
    // below `folder` (a link is refused with ELOOP): for folders that others could
    // have planted a link in.
    static std::optional<std::string> readBelow(const std::filesystem::path& folder,
                                                const std::filesystem::path& relative, std::error_code& error,
                                                std::size_t limit = kReadLimit);
    // Whether a read's error is one of those refusals (already logged).
    static bool isRefusal(const std::error_code& error);
};

}  // namespace sivo
