#include "support/RelayEngine.h"

#include <capnp/serialize.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace sivo::relay::testing {

namespace fs = std::filesystem;

namespace {

const char* kSchemaId = "wanxiang";

fs::path makeTempRoot() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sivo-relay-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    return pattern;
}

}  // namespace

void* openPlugin() {
    void* handle = dlopen(RELAY_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        ADD_FAILURE() << "dlopen: " << dlerror();
    }
    return handle;
}

const ProtoApi* findProtoApi(RimeApi* api) {
    RimeModule* module = api->find_module("proto");
    if (!module || !module->get_api) {
        return nullptr;
    }
    return reinterpret_cast<const ProtoApi*>(module->get_api());
}

std::string flatBytes(capnp::MessageBuilder& message) {
    kj::Array<capnp::word> words = capnp::messageToFlatArray(message);
    kj::ArrayPtr<const kj::byte> bytes = words.asBytes();
    return std::string(reinterpret_cast<const char*>(bytes.begin()), bytes.size());
}

RelayEngine::RelayEngine() : RelayEngine(Options{}) {}

RelayEngine::RelayEngine(Options options) : root_(makeTempRoot()) {
    // Nothing may reach the real home folder.
    setenv("HOME", root_.c_str(), 1);
    const fs::path seed = fs::path(SIVO_BINARY_DIR) / "Sivo.app/Contents/SharedSupport/RimeSeed";
    if (!fs::is_directory(seed)) {
        throw std::runtime_error("the seed data is missing: " + seed.string());
    }
    const fs::path user = root_ / "Rime";
    const fs::path shared = root_ / "shared";
    const fs::path logs = root_ / "logs";
    fs::create_directories(shared);
    fs::create_directories(logs);
    fs::copy(seed, user, fs::copy_options::recursive);
    if (!options.schemaPatch.empty()) {
        std::ofstream(user / (std::string(kSchemaId) + ".custom.yaml"), std::ios::trunc) << options.schemaPatch;
    }
    userDir_ = user.string();
    sharedDir_ = shared.string();
    logDir_ = logs.string();

    api_ = rime_get_api();
    RIME_STRUCT(RimeTraits, traits);
    traits.shared_data_dir = sharedDir_.c_str();
    traits.user_data_dir = userDir_.c_str();
    traits.distribution_name = "Sivo";
    traits.distribution_code_name = "sivo";
    traits.distribution_version = "test";
    traits.app_name = "rime.sivo-relay-tests";
    traits.min_log_level = options.minLogLevel;
    traits.log_dir = logDir_.c_str();
    api_->setup(&traits);
    api_->initialize(&traits);
    if (api_->start_maintenance(True)) {
        api_->join_maintenance_thread();
    }
    if (options.loadPlugin) {
        if (!openPlugin()) {
            throw std::runtime_error("cannot open the plug-in");
        }
        proto_ = findProtoApi(api_);
        if (!proto_) {
            throw std::runtime_error("the plug-in registered no \"proto\" module");
        }
    }
}

RelayEngine::~RelayEngine() {
    api_->finalize();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

RimeSessionId RelayEngine::startSession() {
    RimeSessionId session = api_->create_session();
    if (!session || !api_->select_schema(session, kSchemaId)) {
        throw std::runtime_error("cannot start a session on the seed schema");
    }
    return session;
}

}  // namespace sivo::relay::testing
