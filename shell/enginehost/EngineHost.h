#pragma once

#include <filesystem>
#include <memory>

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
    // Templates, custom phrases, keyboard patches, then a full-check redeploy; a
    // redeploy never cuts into a deployment that still runs: it waits for it on
    // the main loop.
    void refreshEngineData();

    // The engine's set-up values for a data folder (the version is the build's).
    static RimeEngine::Config engineConfig(const std::filesystem::path& dataDir);

private:
    void redeployWhenIdle();

    bool attempted_ = false;
    bool waitingForIdle_ = false;
    std::unique_ptr<RimeEngine> engine_;
};

}  // namespace sivo
