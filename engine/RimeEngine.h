#pragma once

#include <rime_api.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace sivo {

class RimeSession;

// Why an engine could not be made.
enum class RimeError {
    apiUnavailable,        // the engine library handed out no interface table
    initializationFailed,  // the engine was already set up in this process
};

// The process's one handle on the Rime engine: sets it up once, deploys and
// redeploys its data, and hands out sessions. Every call is made on the main
// thread; the engine's own maintenance thread does the deploying.
class RimeEngine {
public:
    struct Config {
        std::filesystem::path sharedDataDir;
        std::filesystem::path userDataDir;
        std::optional<std::filesystem::path> logDir;  // absent: userDataDir/log
        std::string appName;
        std::string distributionName;
        std::string distributionCodeName;
        std::string distributionVersion;
        std::int32_t minLogLevel = 1;  // raised to 1: at 0 the engine logs what is typed
    };

    // Where the interface table comes from; the library's rime_get_api by default.
    using ApiSource = std::function<RimeApi*()>;
    static ApiSource libraryApi();

    // Creates the folders, fills the traits and sets the engine up. The engine can
    // be set up once per process: a second engine on the library's table fails
    // with initializationFailed instead of letting the engine abort the process.
    static Result<std::unique_ptr<RimeEngine>> create(const Config& config, const ApiSource& source = libraryApi());

    // The Error value of a RimeError (domain "rime", code = the case).
    static Error error(RimeError reason);
    static bool is(const Error& error, RimeError reason);

    // Starts a deployment on the engine's thread; waits for it when asked.
    void deploy(bool fullCheck, bool wait);
    // Finalises and re-initialises the engine with the same traits, then deploys.
    // Every session made before becomes invalid.
    void redeploy(bool fullCheck, bool wait);

    // Whether a deployment is running on the engine's thread (sessions are refused
    // meanwhile).
    bool isDeploying() const;
    // Blocks until a running deployment has finished.
    void waitForDeployment();

    // The program's end: waits for a running deployment, then finalises the engine,
    // which writes out and closes the user's dictionaries. Sessions made before go
    // dead; nothing more may be asked of the engine.
    void finalize();

    // A new session, or nullptr when the engine makes none.
    std::unique_ptr<RimeSession> createSession();

    // The engine library's version, or "unavailable".
    static std::string libraryVersion(const ApiSource& source = libraryApi());

    RimeApi* api() const { return api_; }
    const RimeTraits& traits() const { return traits_; }

    RimeEngine(const RimeEngine&) = delete;
    RimeEngine& operator=(const RimeEngine&) = delete;
    // Does not finalise the engine: its sessions stay with the library.
    ~RimeEngine();

private:
    RimeEngine(RimeApi* api, const Config& config);
    const char* retain(const std::string& text);

    RimeApi* api_;
    // The engine keeps the traits' string pointers, and every initialize passes them
    // again, so the copies live as long as this object (the life of the process).
    std::vector<std::unique_ptr<char[]>> retainedCStrings_;
    RimeTraits traits_{};
    // Replaced at every redeploy: a session of an older generation is stale even if
    // the engine hands its identifier to a new session.
    std::shared_ptr<const int> generation_;
};

}  // namespace sivo
