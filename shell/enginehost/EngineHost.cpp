#include "shell/enginehost/EngineHost.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include "platform/base/AtomicFile.h"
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
    // A folder the engine has never built whose compiled data came with the seed
    // and still matches its sources is recorded as built now, so the deployment
    // below finds nothing to do and the first key is answered at once. The record
    // is a second ahead: the engine writes its installation file into the folder
    // while it looks for changes, and a second turning over in between would make
    // that file (and the folder) newer than the build.
    if (!phrasesChanged && !patchesChanged && shippedBuildIsCurrent(dir, RimeEngine::libraryVersion()))
        AtomicFile::write(dir / "user.yaml",
                          "var:\n  last_build_time: " + std::to_string(std::time(nullptr) + 1) + "\n");
    engine_->deploy(phrasesChanged || patchesChanged, false);
    return engine_.get();
}

namespace {

// The "__build_info" block the engine writes at the top of a compiled configuration.
struct BuildInfo {
    std::string rimeVersion;
    std::map<std::string, std::int64_t> timestamps;  // source id → its date then (0: absent)
};

std::optional<BuildInfo> readBuildInfo(const fs::path& compiled) {
    std::ifstream in(compiled);
    std::string line;
    if (!std::getline(in, line) || line != "__build_info:") return std::nullopt;
    BuildInfo info;
    bool inTimestamps = false;
    while (std::getline(in, line) && line.rfind("  ", 0) == 0) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) return std::nullopt;
        const bool nested = line.rfind("    ", 0) == 0;
        std::string key = line.substr(0, colon);
        key.erase(0, key.find_first_not_of(' '));
        std::string value = colon + 1 < line.size() ? line.substr(colon + 1) : "";
        value.erase(0, value.find_first_not_of(' '));
        if (nested && inTimestamps) {
            char* end = nullptr;
            const long long date = std::strtoll(value.c_str(), &end, 10);
            if (value.empty() || *end) return std::nullopt;
            info.timestamps[key] = date;
        } else if (!nested) {
            inTimestamps = key == "timestamps";
            if (key == "rime_version") info.rimeVersion = value;
        }
    }
    if (info.rimeVersion.empty() || info.timestamps.empty()) return std::nullopt;
    return info;
}

std::optional<std::int64_t> modified(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info.st_mtim.tv_sec;
}

}  // namespace

// The engine's own records decide: every compiled configuration in "build" was
// made by this library version from sources that still carry the dates it
// recorded (none where it recorded 0), and no source of the folder (its .yaml and
// .txt files, the dictionaries among them) is newer than the oldest binary. Only
// for a folder the engine has not built yet (no "user.yaml").
bool EngineHost::shippedBuildIsCurrent(const fs::path& folder, const std::string& libraryVersion) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(folder / "user.yaml", error))) return false;
    std::optional<std::int64_t> oldestBinary;
    int compiled = 0;
    for (fs::directory_iterator it(folder / "build", error), end; !error && it != end; it.increment(error)) {
        const fs::path file = it->path();
        if (file.extension() == ".bin") {
            const auto date = modified(file);
            if (!date) return false;
            oldestBinary = std::min(oldestBinary.value_or(*date), *date);
        } else if (file.extension() == ".yaml") {
            const auto info = readBuildInfo(file);
            if (!info || info->rimeVersion != libraryVersion) return false;
            for (const auto& [id, date] : info->timestamps) {
                const auto now = modified(folder / (id + ".yaml"));
                if (date == 0 ? now.has_value() : now != date) return false;
            }
            ++compiled;
        }
    }
    if (error || !oldestBinary || compiled == 0) return false;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path file = it->path();
        const std::string name = file.filename().string();
        if ((file.extension() != ".yaml" && file.extension() != ".txt") || name == "installation.yaml") continue;
        const auto date = modified(file);
        if (date && *date > *oldestBinary) return false;
    }
    return !error;
}

void EngineHost::shutdown() {
    attempted_ = true;
    if (!engine_) return;
    engine_->finalize();
    engine_.reset();
}

void EngineHost::refreshEngineData() {
    RimeSeeder::seedIfNeeded(rimeDataDir(), sharedSupportFolder());
    setAsideWhatTheEngineCannotRead();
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
    dateChangesAfterTheLastBuild();
    engine_->redeploy(true, false);
}

// The engine dates its sources in whole seconds and rebuilds only what is newer
// than its last build (which ended in this second at the latest) and whose date
// differs from the one it recorded: a file written in the second a build ended
// (page size 7, then 8 half a second later) would look unchanged to it. Files of
// ours written this second or the last are dated a second ahead, and always later
// than the date they were given before, just before the redeploy.
void EngineHost::dateChangesAfterTheLastBuild() {
    const std::time_t now = std::time(nullptr);
    std::error_code error;
    for (fs::directory_iterator it(rimeDataDir(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name != "custom_phrase.txt" && !name.ends_with(".custom.yaml")) continue;
        struct stat info {};
        if (::stat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtim.tv_sec < now - 1 ||
            info.st_mtim.tv_sec > now)
            continue;
        std::time_t& last = dated_[name];
        last = std::max(now + 1, last + 1);
        const timespec times[2] = {{0, UTIME_OMIT}, {last, 0}};
        ::utimensat(AT_FDCWD, it->path().c_str(), times, 0);
    }
}

}  // namespace sivo
