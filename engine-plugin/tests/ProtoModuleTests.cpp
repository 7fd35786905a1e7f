// The plug-in as the engine and its clients see it: the module it registers,
// its API record, its exported symbols, and the engine's own plug-in loader.

#include <capnp/raw-schema.h>
#include <dlfcn.h>
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <boost/filesystem/path.hpp>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "rime_ipc.capnp.h"
#include "rime_proto.capnp.h"
#include "support/RelayEngine.h"

namespace rime {
// The engine's plug-in loader. librime exports it but installs no header for
// it; the module "plugins" calls it on the engine's fixed system folder, and
// calling it directly lets a test use a folder of its own.
class PluginManager {
public:
    void LoadPlugins(boost::filesystem::path plugins_dir);
    static PluginManager& instance();
};
}  // namespace rime

namespace {

namespace fs = std::filesystem;
using sivo::relay::ProtoApi;
using sivo::relay::testing::RelayEngine;

RelayEngine::Options withoutPlugin(int minLogLevel = 2) {
    RelayEngine::Options options;
    options.loadPlugin = false;
    options.minLogLevel = minLogLevel;
    return options;
}

TEST(ProtoModule, OpeningThePluginRegistersTheProtoModule) {
    RelayEngine engine(withoutPlugin());
    EXPECT_EQ(engine.api()->find_module("proto"), nullptr);

    void* handle = sivo::relay::testing::openPlugin();
    ASSERT_NE(handle, nullptr);
    RimeModule* module = engine.api()->find_module("proto");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->data_size, 36);
    EXPECT_EQ(module->data_size, static_cast<int>(sizeof(RimeModule) - sizeof(int)));
    EXPECT_STREQ(module->module_name, "proto");
    ASSERT_NE(module->initialize, nullptr);
    ASSERT_NE(module->finalize, nullptr);
    ASSERT_NE(module->get_api, nullptr);
    module->initialize();
    module->finalize();

    // Opening it again does not register a second record.
    void* again = dlopen(RELAY_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(again, handle);
    EXPECT_EQ(engine.api()->find_module("proto"), module);
}

TEST(ProtoModule, GetApiReturnsOneRecordOfTheExportedOperations) {
    RelayEngine engine;
    RimeModule* module = engine.api()->find_module("proto");
    ASSERT_NE(module, nullptr);
    RimeCustomApi* first = module->get_api();
    RimeCustomApi* second = module->get_api();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->data_size, 28);

    const auto* api = reinterpret_cast<const ProtoApi*>(first);
    EXPECT_EQ(api->data_size, static_cast<int>(sizeof(ProtoApi) - sizeof(int)));
    void* handle = sivo::relay::testing::openPlugin();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(api->commit_proto), dlsym(handle, "_Z17rime_commit_protomPv"));
    EXPECT_EQ(reinterpret_cast<void*>(api->context_proto), dlsym(handle, "_Z18rime_context_protomPv"));
    EXPECT_EQ(reinterpret_cast<void*>(api->status_proto), dlsym(handle, "_Z17rime_status_protomPv"));
    EXPECT_NE(api->commit_proto, nullptr);
    EXPECT_NE(api->context_proto, nullptr);
    EXPECT_NE(api->status_proto, nullptr);
}

// The plug-in exports the compiled nodes of its structs in the schema
// compiler's own form, so a client can resolve them by name.
TEST(ProtoModule, ExportsTheOperationsAndTheCompiledSchemaNodes) {
    void* handle = sivo::relay::testing::openPlugin();
    ASSERT_NE(handle, nullptr);

    for (const char* name : {"_Z17rime_commit_protomPv", "_Z18rime_context_protomPv", "_Z17rime_status_protomPv",
                             "_Z25rime_require_module_protov"}) {
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    }
    // Only under their mangled names; the initialiser and get_api stay private.
    for (const char* name : {"rime_commit_proto", "rime_context_proto", "rime_status_proto",
                             "rime_require_module_proto", "rime_register_module_proto", "rime_proto_get_api"}) {
        EXPECT_EQ(dlsym(handle, name), nullptr) << name;
    }

    using namespace sivo::relay;
    const std::vector<const capnp::_::RawSchema*> ours = {
        &capnp::_::rawSchema<Commit>(),          &capnp::_::rawSchema<Candidate>(),
        &capnp::_::rawSchema<Context>(),         &capnp::_::rawSchema<Context::Composition>(),
        &capnp::_::rawSchema<Context::Menu>(),   &capnp::_::rawSchema<Status>(),
        &capnp::_::rawSchema<RimeIpcResponse>(),
    };
    for (const capnp::_::RawSchema* expected : ours) {
        char id[17];
        snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(expected->id));
        const std::string node = std::string("_ZN5capnp7schemas18s_") + id + "E";
        const std::string words = std::string("_ZN5capnp7schemas19bp_") + id + "E";
        SCOPED_TRACE(node);
        auto* raw = static_cast<const capnp::_::RawSchema*>(dlsym(handle, node.c_str()));
        auto* encoded = static_cast<const capnp::word* const*>(dlsym(handle, words.c_str()));
        ASSERT_NE(raw, nullptr);
        ASSERT_NE(encoded, nullptr);
        EXPECT_EQ(raw->id, expected->id);
        EXPECT_EQ(raw->encodedNode, *encoded);
        ASSERT_EQ(raw->encodedSize, expected->encodedSize);
        EXPECT_EQ(memcmp(raw->encodedNode, expected->encodedNode, expected->encodedSize * sizeof(capnp::word)), 0);
    }
}

// Collects what the engine logs while its plug-in loader runs.
class LogCollector : public google::LogSink {
public:
    using google::LogSink::send;
    void send(google::LogSeverity severity, const char*, const char* base_filename, int, const struct ::tm*,
              const char* message, size_t message_len) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back({severity, std::string(base_filename) + ": " + std::string(message, message_len)});
    }
    std::vector<std::string> linesAtLeast(google::LogSeverity severity) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const auto& line : lines_) {
            if (line.severity >= severity) out.push_back(line.text);
        }
        return out;
    }
    bool contains(const std::string& text) {
        for (const std::string& line : linesAtLeast(google::GLOG_INFO)) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    struct Line {
        google::LogSeverity severity;
        std::string text;
    };
    std::mutex mutex_;
    std::vector<Line> lines_;
};

struct LoaderCase {
    const char* fileName;
    bool expectWarning;
};

void PrintTo(const LoaderCase& loaderCase, std::ostream* out) { *out << loaderCase.fileName; }

class EnginePluginLoader : public ::testing::TestWithParam<LoaderCase> {};

// The loader derives a module name from "librime-<name>.so" and warns when
// the library does not register that name; only librime-proto.so loads clean.
TEST_P(EnginePluginLoader, LoadsThePluginFromItsFolder) {
    const LoaderCase& param = GetParam();
    RelayEngine engine(withoutPlugin(/*minLogLevel=*/0));
    const fs::path folder = engine.root() / "rime-plugins";
    fs::create_directories(folder);
    fs::copy_file(RELAY_PLUGIN_PATH, folder / param.fileName);

    LogCollector log;
    google::AddLogSink(&log);
    rime::PluginManager::instance().LoadPlugins(boost::filesystem::path(folder.string()));
    google::RemoveLogSink(&log);

    RimeModule* module = engine.api()->find_module("proto");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->data_size, 36);
    const auto* api = sivo::relay::testing::findProtoApi(engine.api());
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->data_size, 28);

    // The module the engine loaded serves a real session.
    const RimeSessionId session = engine.startSession();
    ASSERT_TRUE(engine.api()->simulate_key_sequence(session, "nihao"));
    capnp::MallocMessageBuilder message;
    auto context = message.initRoot<sivo::relay::Context>();
    api->context_proto(session, &context);
    EXPECT_EQ(std::string(context.asReader().getComposition().getCommitTextPreview().cStr()), "你好");

    const std::vector<std::string> warnings = log.linesAtLeast(google::GLOG_WARNING);
    if (param.expectWarning) {
        EXPECT_FALSE(warnings.empty());
        EXPECT_FALSE(log.contains("loaded plugin: proto"));
    } else {
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        EXPECT_TRUE(log.contains("loaded plugin: proto"));
    }
}

INSTANTIATE_TEST_SUITE_P(FileNames, EnginePluginLoader,
                         ::testing::Values(LoaderCase{"librime-proto.so", false}, LoaderCase{"librime-relay.so", true}),
                         [](const auto& info) {
                             return info.param.expectWarning ? std::string("OtherNameWarns")
                                                             : std::string("ProtoNameLoadsClean");
                         });

}  // namespace
