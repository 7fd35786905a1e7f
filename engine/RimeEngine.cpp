#include "engine/RimeEngine.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstring>

#include "engine/RimeApiEntry.h"
#include "engine/RimeSession.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"

namespace sivo {
namespace {

// Set once the library's engine has been set up; the library aborts on a second setup.
bool librarySetUp = false;

}  // namespace

RimeEngine::ApiSource RimeEngine::libraryApi() {
    return [] { return rime_get_api(); };
}

Error RimeEngine::error(RimeError reason) {
    switch (reason) {
        case RimeError::apiUnavailable: return Error{"rime", static_cast<int>(reason), "Rime 引擎不可用"};
        case RimeError::initializationFailed: break;
    }
    return Error{"rime", static_cast<int>(RimeError::initializationFailed), "Rime 引擎初始化失败"};
}

bool RimeEngine::is(const Error& error, RimeError reason) {
    return error.domain == "rime" && error.code == static_cast<int>(reason);
}

Result<std::unique_ptr<RimeEngine>> RimeEngine::create(const Config& config, const ApiSource& source) {
    RimeApi* api = source ? source() : nullptr;
    if (!api) return error(RimeError::apiUnavailable);
    const bool isLibraryTable = api == rime_get_api();
    if (isLibraryTable && librarySetUp) return error(RimeError::initializationFailed);
    std::unique_ptr<RimeEngine> engine(new RimeEngine(api, config));
    if (isLibraryTable) librarySetUp = true;
    return engine;
}

RimeEngine::RimeEngine(RimeApi* api, const Config& config) : api_(api), generation_(std::make_shared<const int>(0)) {
    const std::filesystem::path logDir = config.logDir.value_or(config.userDataDir / "log");
    // The data folders hold what the user types (user dictionaries): private, as the
    // rest of the data folder. A folder that cannot be made is the engine's to report.
    for (const auto& folder : {config.sharedDataDir, config.userDataDir, logDir}) {
        std::error_code ignored;
        paths::ensurePrivateFolder(folder, ignored);
    }

    RIME_STRUCT_INIT(RimeTraits, traits_);
    traits_.shared_data_dir = retain(config.sharedDataDir.string());
    traits_.user_data_dir = retain(config.userDataDir.string());
    traits_.log_dir = retain(logDir.string());
    traits_.app_name = retain(config.appName);
    traits_.distribution_name = retain(config.distributionName);
    traits_.distribution_code_name = retain(config.distributionCodeName);
    traits_.distribution_version = retain(config.distributionVersion);
    traits_.min_log_level = std::max<std::int32_t>(config.minLogLevel, 1);

    // The engine's set-up tells glog to copy every line to stderr as well. Its lines
    // belong in its log folder; stderr keeps glog's own settings (errors only, unless
    // GLOG_alsologtostderr or GLOG_stderrthreshold say otherwise), so a program's or
    // tool's output carries no engine warnings.
    const bool alsoToStderr = FLAGS_alsologtostderr;
    if (auto setup = SIVO_RIME_ENTRY(api_, setup)) setup(&traits_);
    FLAGS_alsologtostderr = alsoToStderr;
    if (auto initialize = SIVO_RIME_ENTRY(api_, initialize)) initialize(&traits_);
}

RimeEngine::~RimeEngine() = default;

const char* RimeEngine::retain(const std::string& text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    retainedCStrings_.push_back(std::move(copy));
    return retainedCStrings_.back().get();
}

void RimeEngine::deploy(bool fullCheck, bool wait) {
    if (auto start = SIVO_RIME_ENTRY(api_, start_maintenance)) start(fullCheck ? 1 : 0);
    if (!wait) return;
    if (auto join = SIVO_RIME_ENTRY(api_, join_maintenance_thread)) join();
}

void RimeEngine::redeploy(bool fullCheck, bool wait) {
    generation_ = std::make_shared<const int>(0);
    if (auto finalize = SIVO_RIME_ENTRY(api_, finalize)) finalize();
    if (auto initialize = SIVO_RIME_ENTRY(api_, initialize)) initialize(&traits_);
    deploy(fullCheck, wait);
}

bool RimeEngine::isDeploying() const {
    auto maintaining = SIVO_RIME_ENTRY(api_, is_maintenance_mode);
    return maintaining && maintaining();
}

void RimeEngine::waitForDeployment() {
    if (auto join = SIVO_RIME_ENTRY(api_, join_maintenance_thread)) join();
}

void RimeEngine::finalize() {
    waitForDeployment();
    generation_ = std::make_shared<const int>(0);
    if (auto finalize = SIVO_RIME_ENTRY(api_, finalize)) finalize();
}

std::unique_ptr<RimeSession> RimeEngine::createSession() {
    auto create = SIVO_RIME_ENTRY(api_, create_session);
    if (!create) return nullptr;
    RimeSessionId id = create();
    if (id == 0) return nullptr;
    return std::unique_ptr<RimeSession>(new RimeSession(api_, id, generation_));
}

std::string RimeEngine::libraryVersion(const ApiSource& source) {
    RimeApi* api = source ? source() : nullptr;
    if (auto version = SIVO_RIME_ENTRY(api, get_version)) {
        if (const char* text = version()) return text::decodeUtf8Lossy(text);
    }
    return "unavailable";
}

}  // namespace sivo
