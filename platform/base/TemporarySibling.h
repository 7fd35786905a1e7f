#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace sivo {

// A hidden name beside a target file for a long write that must never be taken for
// the whole file: the writer fills the sibling and renames it over the target only
// once it is complete. The file is removed when the object dies uncommitted.
//
// The name is "." + target name + "." + the writer's pid + "." + 12 random letters
// or digits (AtomicFile's temporaries look the same), so a later writer can tell a
// dead writer's leftover from a live one's and sweeps it.
class TemporarySibling {
public:
    // Sweeps the leftovers of dead writers of `target`; creates no file.
    explicit TemporarySibling(std::filesystem::path target);
    ~TemporarySibling();
    TemporarySibling(const TemporarySibling&) = delete;
    TemporarySibling& operator=(const TemporarySibling&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& target() const { return target_; }

    // Makes the sibling durable and renames it over the target. On failure the
    // sibling is removed and the target is left as it was.
    std::error_code commit();

    static std::string hiddenName(const std::string& targetName);
    // Removes hidden siblings of `targetName` in `folder` whose writer has died.
    static void sweepDeadWriters(const std::filesystem::path& folder, const std::string& targetName);

private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    bool committed_ = false;
};

}  // namespace sivo
