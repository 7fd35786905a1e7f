#pragma once

#include <filesystem>
#include <optional>

namespace sivo {

// Copies the engine seed shipped in the bundle ("RimeSeed" in its shared-support
// folder) to the engine's data folder the first time the engine starts on a machine.
struct RimeSeeder {
    // Seeds `destination` (Library/Sivo/Rime) from the main bundle when nothing
    // exists there yet. An existing data folder is never touched. Reports only
    // through the system log.
    static void seedIfNeeded(const std::filesystem::path& destination);
    // The same with the bundle's shared-support folder given (nullopt: no bundle).
    static void seedIfNeeded(const std::filesystem::path& destination,
                             const std::optional<std::filesystem::path>& sharedSupportFolder);

    // Contents/SharedSupport of the bundle the running program lies in
    // (X.app/Contents/MacOS/program), when it has one.
    static std::optional<std::filesystem::path> mainBundleSharedSupport();
};

}  // namespace sivo
