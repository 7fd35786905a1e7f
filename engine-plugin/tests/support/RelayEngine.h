#pragma once

// A real, deployed engine on the seed schema in a temporary user folder, with
// the relay plug-in loaded into the process. One per test process: the engine
// is set up once per process.

#include <capnp/message.h>
#include <rime_api.h>

#include <filesystem>
#include <string>

#include "ProtoApi.h"

namespace sivo::relay::testing {

// Opens the built plug-in the way a client of the engine would.
void* openPlugin();

// The API record of the registered "proto" module, or null.
const ProtoApi* findProtoApi(RimeApi* api);

// The message as one flat, unpacked byte string: equal strings mean equal
// messages, byte for byte.
std::string flatBytes(capnp::MessageBuilder& message);

class RelayEngine {
public:
    struct Options {
        // Written as the schema's "wanxiang.custom.yaml" before deployment.
        std::string schemaPatch;
        // The engine's log threshold (0 info, 1 warning, 2 error); its log files go
        // into the temporary folder.
        int minLogLevel = 2;
        // Whether to open the plug-in with dlopen once the engine is deployed.
        bool loadPlugin = true;
    };

    RelayEngine();
    explicit RelayEngine(Options options);
    ~RelayEngine();
    RelayEngine(const RelayEngine&) = delete;
    RelayEngine& operator=(const RelayEngine&) = delete;

    RimeApi* api() const { return api_; }
    const ProtoApi& proto() const { return *proto_; }
    const std::filesystem::path& root() const { return root_; }

    // A new session on the seed schema.
    RimeSessionId startSession();

private:
    RimeApi* api_ = nullptr;
    const ProtoApi* proto_ = nullptr;
    std::filesystem::path root_;
    std::string userDir_;
    std::string sharedDir_;
    std::string logDir_;
};

}  // namespace sivo::relay::testing
