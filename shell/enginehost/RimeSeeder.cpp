#include "shell/enginehost/RimeSeeder.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

// The copy is made in a sibling folder with this prefix and renamed into place
// whole, so an interrupted first start leaves no half-copied data folder behind
// (which would never be seeded again); leftovers of such a start are removed.
std::string stagingPrefix(const fs::path& destination) { return "." + destination.filename().string() + ".seeding-"; }

void removeLeftovers(const fs::path& parent, const std::string& prefix) {
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind(prefix, 0) == 0) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

std::error_code copyIntoPlace(const fs::path& seed, const fs::path& destination) {
    const fs::path parent = destination.parent_path();
    std::error_code error;
    if (!paths::ensurePrivateFolder(parent, error)) return error;
    const std::string prefix = stagingPrefix(destination);
    removeLeftovers(parent, prefix);

    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::error_code(errno, std::generic_category());
    const fs::path staging = pattern;
    fs::copy(seed, staging, fs::copy_options::recursive, error);
    if (!error) fs::rename(staging, destination, error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    }
    return error;
}

}  // namespace

void RimeSeeder::seedIfNeeded(const fs::path& destination) { seedIfNeeded(destination, mainBundleSharedSupport()); }

void RimeSeeder::seedIfNeeded(const fs::path& destination, const std::optional<fs::path>& sharedSupportFolder) {
    std::error_code error;
    // Anything at the destination, even a dangling link or a folder we cannot look
    // into, belongs to the user.
    if (fs::symlink_status(destination, error).type() != fs::file_type::not_found) return;
    if (!sharedSupportFolder) return;
    const fs::path seed = *sharedSupportFolder / "RimeSeed";
    if (!fs::exists(seed, error)) return;

    error = copyIntoPlace(seed, destination);
    if (error) {
        SystemLog::write("Sivo: Rime 数据播种失败 " + error.message());
        return;
    }
    SystemLog::write("Sivo: 已播种 Rime 数据到 " + destination.string());
}

std::optional<fs::path> RimeSeeder::mainBundleSharedSupport() {
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const fs::path macOS = executable.parent_path();
    const fs::path contents = macOS.parent_path();
    if (macOS.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
    const fs::path sharedSupport = contents / "SharedSupport";
    if (!fs::is_directory(sharedSupport, error)) return std::nullopt;
    return sharedSupport;
}

}  // namespace sivo
