#pragma once

#include <filesystem>
#include <optional>

namespace sivo {

// Copies the engine seed shipped in the bundle ("RimeSeed" in its shared-support
// folder) to the engine's data folder. A seed is complete once its marker file
// exists, which is written last; a folder without it (a seed that failed part-way,
// a folder the engine made after a failed seed, an empty one) gets the seed's
// missing files, and nothing that is already there is touched.
struct RimeSeeder {
    static constexpr const char* kMarker = ".sivo-seeded";

    // Seeds `destination` (Library/Sivo/Rime) from the main bundle unless its
    // marker is there. Reports only through the system log.
    static void seedIfNeeded(const std::filesystem::path& destination);
    // The same with the bundle's shared-support folder given (nullopt: no bundle).
    static void seedIfNeeded(const std::filesystem::path& destination,
                             const std::optional<std::filesystem::path>& sharedSupportFolder);

    // Contents/SharedSupport of the bundle the running program lies in
    // (X.app/Contents/MacOS/program), when it has one.
    static std::optional<std::filesystem::path> mainBundleSharedSupport();
};

}  // namespace sivo
