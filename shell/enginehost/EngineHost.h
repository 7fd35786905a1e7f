#pragma once

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/RimeEngine.h"

namespace sivo {

// The process's one engine and its data folder: created on first use (seeded,
// user files and patches synced, deploying), refreshed when the configuration
// changes. Main thread only.
class EngineHost {
public:
    static EngineHost& shared();

    // Library/Sivo/Rime under the user's home, fixed at first use.
    const std::filesystem::path& rimeDataDir();
    // The engine, created on first access; null when its creation failed, which
    // is not retried.
    RimeEngine* engine();
    // A seed left incomplete is completed, then templates, custom phrases, keyboard
    // patches, then a full-check redeploy; a redeploy never cuts into a deployment
    // that still runs (it waits for it on the main loop), and the files just written
    // are dated so that the engine takes them for newer than its last build.
    void refreshEngineData();

    // The program's end: the engine writes out the user's dictionaries and is let go;
    // it is not made again.
    void shutdown();

    // Where the engine seed comes from: the bundle's shared-support folder (by
    // default the running program's bundle, when it lies in one).
    void setSharedSupportFolder(std::optional<std::filesystem::path> folder);

    // The engine's set-up values for a data folder (the version is the build's).
    static RimeEngine::Config engineConfig(const std::filesystem::path& dataDir);

    // Whether a data folder the engine has not built yet holds compiled data (the
    // seed's, deployed when the program was built) that the engine would make
    // again just as it is: same library version, same sources.
    static bool shippedBuildIsCurrent(const std::filesystem::path& folder, const std::string& libraryVersion);

private:
    void redeployWhenIdle();
    void dateChangesAfterTheLastBuild();

    const std::optional<std::filesystem::path>& sharedSupportFolder();
    void setAsideWhatTheEngineCannotRead();

    bool attempted_ = false;
    std::optional<std::optional<std::filesystem::path>> sharedSupport_;
    bool waitingForIdle_ = false;
    std::unique_ptr<RimeEngine> engine_;
    std::map<std::string, std::time_t> dated_;
};

}  // namespace sivo
