#pragma once

#include <filesystem>
#include <ctime>
#include <memory>
#include <optional>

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
    // patches, then a full-check redeploy. It never cuts into a deployment that
    // still runs, nor writes in the second the last one ended (the engine would
    // take the files for old): it waits for both on the main loop.
    void refreshEngineData();

    // A refresh waits for its moment (see refreshEngineData).
    bool isRefreshWaiting() const { return refreshWaiting_; }

    // Where the engine seed comes from: the bundle's shared-support folder (by
    // default the running program's bundle, when it lies in one).
    void setSharedSupportFolder(std::optional<std::filesystem::path> folder);

    // The engine's set-up values for a data folder (the version is the build's).
    static RimeEngine::Config engineConfig(const std::filesystem::path& dataDir);

private:
    bool readyForChanges();
    void watchDeployment();

    const std::optional<std::filesystem::path>& sharedSupportFolder();
    void setAsideWhatTheEngineCannotRead();

    bool attempted_ = false;
    std::optional<std::optional<std::filesystem::path>> sharedSupport_;
    bool refreshWaiting_ = false;
    bool deploymentUnobserved_ = false;
    std::time_t lastBuildSecond_ = 0;
    std::unique_ptr<RimeEngine> engine_;
};

}  // namespace sivo
