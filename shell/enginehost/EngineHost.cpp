#include "shell/enginehost/EngineHost.h"

#include "platform/base/MainLoop.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "shell/enginehost/KeyboardConfigSync.h"
#include "shell/enginehost/LexiconSync.h"
#include "shell/enginehost/RimeSeeder.h"

namespace sivo {

namespace fs = std::filesystem;

EngineHost& EngineHost::shared() {
    static EngineHost* host = new EngineHost();  // lives for the process, like the engine
    return *host;
}

const fs::path& EngineHost::rimeDataDir() {
    static const fs::path folder = paths::dataFolder() / "Rime";
    return folder;
}

RimeEngine::Config EngineHost::engineConfig(const fs::path& dataDir) {
    RimeEngine::Config config;
    config.sharedDataDir = dataDir;
    config.userDataDir = dataDir;
    config.appName = "rime.sivo";
    config.distributionName = "Sivo";
    config.distributionCodeName = "Sivo";
    config.distributionVersion = SIVO_VERSION;
    config.minLogLevel = 1;
    return config;
}

void EngineHost::setSharedSupportFolder(std::optional<fs::path> folder) { sharedSupport_ = std::move(folder); }

const std::optional<fs::path>& EngineHost::sharedSupportFolder() {
    if (!sharedSupport_) sharedSupport_ = RimeSeeder::mainBundleSharedSupport();
    return *sharedSupport_;
}

RimeEngine* EngineHost::engine() {
    if (attempted_) return engine_.get();
    attempted_ = true;
    const fs::path& dir = rimeDataDir();
    RimeSeeder::seedIfNeeded(dir, sharedSupportFolder());
    LexiconSync::ensureTemplates();
    const bool phrasesChanged = LexiconSync::syncCustomPhrase(dir);
    const bool patchesChanged = KeyboardConfigSync::sync(dir);
    auto created = RimeEngine::create(engineConfig(dir));
    if (!created) {
        SystemLog::write("Sivo: RimeEngine 初始化失败");
        return nullptr;
    }
    engine_ = std::move(created.value());
    engine_->deploy(phrasesChanged || patchesChanged, false);
    return engine_.get();
}

void EngineHost::refreshEngineData() {
    RimeSeeder::seedIfNeeded(rimeDataDir(), sharedSupportFolder());
    LexiconSync::ensureTemplates();
    LexiconSync::syncCustomPhrase(rimeDataDir());
    KeyboardConfigSync::sync(rimeDataDir());
    if (engine()) redeployWhenIdle();
}

// Redeploys once no deployment runs; while one does, checks again shortly.
void EngineHost::redeployWhenIdle() {
    if (waitingForIdle_ || !engine_) return;
    if (engine_->isDeploying()) {
        waitingForIdle_ = true;
        MainLoop::main().postAfter(0.1, [this] {
            waitingForIdle_ = false;
            redeployWhenIdle();
        });
        return;
    }
    engine_->redeploy(true, false);
}

}  // namespace sivo
