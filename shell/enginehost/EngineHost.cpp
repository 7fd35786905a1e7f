#include "shell/enginehost/EngineHost.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>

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

// The engine reads its configuration, phrase and dictionary files with blocking,
// unbounded reads: a FIFO would hold its start for ever and a folder throws. Such
// an entry is renamed aside, whole and as it is, so the engine finds no file there.
void EngineHost::setAsideWhatTheEngineCannotRead() {
    for (const fs::path& folder : {rimeDataDir(), rimeDataDir() / "build"}) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const fs::path entry = it->path();
            const std::string extension = entry.extension().string();
            if (extension != ".yaml" && extension != ".txt" && extension != ".bin") continue;
            std::error_code statError;
            const auto type = fs::status(entry, statError).type();
            if (statError || type == fs::file_type::regular || type == fs::file_type::not_found) continue;
            fs::path aside = entry;
            aside += ".refused";
            for (int n = 2; fs::exists(fs::symlink_status(aside, statError)) && n < 100; ++n) {
                aside = entry;
                aside += ".refused-" + std::to_string(n);
            }
            std::error_code renameError;
            fs::rename(entry, aside, renameError);
            if (!renameError)
                SystemLog::write("Sivo: " + entry.string() + " 不是普通文件，引擎无法读取，已改名为 " +
                                 aside.filename().string());
        }
    }
}

RimeEngine* EngineHost::engine() {
    if (attempted_) return engine_.get();
    attempted_ = true;
    const fs::path& dir = rimeDataDir();
    RimeSeeder::seedIfNeeded(dir, sharedSupportFolder());
    setAsideWhatTheEngineCannotRead();
    LexiconSync::ensureTemplates();
    const bool phrasesChanged = LexiconSync::syncCustomPhrase(dir);
    const bool patchesChanged = KeyboardConfigSync::sync(dir);
    // The engine creates its files (compiled data, the user's dictionary, logs) with
    // the process's umask; like ours, they are the user's alone.
    ::umask(077);
    auto created = RimeEngine::create(engineConfig(dir));
    if (!created) {
        SystemLog::write("Sivo: RimeEngine 初始化失败");
        return nullptr;
    }
    engine_ = std::move(created.value());
    engine_->deploy(phrasesChanged || patchesChanged, false);
    watchDeployment();
    return engine_.get();
}

// The engine dates its sources in whole seconds and rebuilds only what changed
// after its last build: a file written in the second a build ended looks old to it.
// A refresh therefore waits (on the loop) until no deployment runs and the clock has
// left the second in which the last one ended.
bool EngineHost::readyForChanges() {
    if (!engine_) return true;
    if (engine_->isDeploying()) return false;
    if (deploymentUnobserved_) {
        deploymentUnobserved_ = false;
        lastBuildSecond_ = std::time(nullptr);
    }
    return std::time(nullptr) > lastBuildSecond_;
}

void EngineHost::watchDeployment() {
    deploymentUnobserved_ = true;
    MainLoop::main().postAfter(0.05, [this] {
        if (!engine_ || !deploymentUnobserved_) return;
        if (engine_->isDeploying()) return watchDeployment();
        deploymentUnobserved_ = false;
        lastBuildSecond_ = std::time(nullptr);
    });
}

void EngineHost::refreshEngineData() {
    if (refreshWaiting_) return;  // the waiting refresh reads everything anew
    if (engine() && !readyForChanges()) {
        refreshWaiting_ = true;
        double wait = 0.1;
        if (!engine_->isDeploying()) {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            const double fraction = std::chrono::duration<double>(now).count() -
                                    static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
            wait = 1.0 - fraction + 0.01;
        }
        MainLoop::main().postAfter(wait, [this] {
            refreshWaiting_ = false;
            refreshEngineData();
        });
        return;
    }
    RimeSeeder::seedIfNeeded(rimeDataDir(), sharedSupportFolder());
    setAsideWhatTheEngineCannotRead();
    LexiconSync::ensureTemplates();
    LexiconSync::syncCustomPhrase(rimeDataDir());
    KeyboardConfigSync::sync(rimeDataDir());
    if (!engine_) return;
    engine_->redeploy(true, false);
    watchDeployment();
}

}  // namespace sivo
