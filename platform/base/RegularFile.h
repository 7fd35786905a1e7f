#pragma once

#include <filesystem>

namespace sivo {

// Opens files that are what their name says: a regular file, never a FIFO, socket
// or device (opened without blocking, so a FIFO with no writer cannot hold the
// caller), and, where asked, reached without following a link.
struct RegularFile {
    // A read-only descriptor (close-on-exec, blocking again once open) to the
    // regular file at `path`, or -1 with errno set: ELOOP for a link when links are
    // refused, EISDIR for a folder, ENODEV for anything else that is not a regular
    // file. The caller closes it.
    static int open(const std::filesystem::path& path, bool followLinks = true);

    // The regular file at `relative` below `folder`, each folder on the way and the
    // file itself opened without following a link (a link anywhere below `folder`
    // is ELOOP, a file that is not a folder on the way ENOTDIR). `relative` may not
    // climb out with "..".
    static int openBelow(const std::filesystem::path& folder, const std::filesystem::path& relative);
};

}  // namespace sivo
