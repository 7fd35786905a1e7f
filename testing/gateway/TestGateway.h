#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/HttpTransport.h"

namespace sivo::testing {

// Runs tools/sivo-test-gateway for one test: started in the constructor, ended by
// its process id in the destructor. Control calls go to its /test/ routes.
class TestGateway {
public:
    struct Options {
        bool tls = false;  // https with a certificate made now
        std::optional<std::int64_t> initialBalance;
    };

    TestGateway();
    explicit TestGateway(Options options);
    ~TestGateway();
    TestGateway(const TestGateway&) = delete;
    TestGateway& operator=(const TestGateway&) = delete;

    bool running() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // "http://127.0.0.1:PORT/" (or https).
    std::string baseURL() const;
    // The test authority's PEM file (https mode only).
    std::filesystem::path caFile() const { return folder_ / "ca.pem"; }

    // Points SIVO_GATEWAY_BASE (and, in https mode, SIVO_GATEWAY_CA_FILE) here.
    void useAsGateway() const;

    nlohmann::json get(const std::string& path) const;
    nlohmann::json post(const std::string& path, const nlohmann::json& body) const;
    void remove(const std::string& path) const;

    // Creates (or updates) an account and returns a fresh token for it.
    std::string signIn(const std::string& email, std::optional<std::int64_t> balance = std::nullopt) const;
    std::string codeFor(const std::string& email) const;
    std::int64_t balanceOf(const std::string& email) const;
    void addFault(const nlohmann::json& fault) const;
    void queueChatReplies(const std::vector<std::string>& replies) const;
    // Every request the gateway saw on its protocol routes, oldest first.
    nlohmann::json requests() const;
    void clearRequests() const;

private:
    nlohmann::json call(const std::string& method, const std::string& path, const std::string& body) const;

    Options options_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path folder_;
};

// A request with the given method and URL, everything else at its default.
inline HttpRequest httpRequest(std::string method, std::string url, double timeoutSeconds = 60) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.timeoutSeconds = timeoutSeconds;
    return request;
}

// The options of an https gateway.
inline TestGateway::Options httpsGateway() {
    TestGateway::Options options;
    options.tls = true;
    return options;
}

// A fresh, empty HOME for one test; the previous HOME comes back afterwards.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<std::string> previous_;
};

}  // namespace sivo::testing
