#include "testing/gateway/TestGateway.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

extern char** environ;

namespace sivo::testing {

namespace {

std::filesystem::path makeTemporaryFolder(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The first line the child prints, or nothing within `seconds`.
std::optional<std::string> readFirstLine(int fd, double seconds) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd watch{fd, POLLIN, 0};
        if (poll(&watch, 1, 100) <= 0) continue;
        char c;
        ssize_t got = read(fd, &c, 1);
        if (got <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
    return std::nullopt;
}

}  // namespace

TestGateway::TestGateway() : TestGateway(Options{}) {}

TestGateway::TestGateway(Options options) : options_(options) {
    folder_ = makeTemporaryFolder("sivo-gateway-");
    std::string binary = SIVO_BINARY_DIR "/tools/sivo-test-gateway";
    std::vector<std::string> args = {binary};
    if (options_.tls) {
        args.push_back("--tls");
        args.push_back(folder_.string());
    }
    if (options_.initialBalance) {
        args.push_back("--initial-balance");
        args.push_back(std::to_string(*options_.initialBalance));
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t child = -1;
    int spawned = posix_spawn(&child, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        ADD_FAILURE() << "cannot start " << binary;
        return;
    }
    pid_ = child;
    auto line = readFirstLine(pipeFds[0], 20);
    close(pipeFds[0]);
    if (!line || (port_ = std::atoi(line->c_str())) <= 0) {
        ADD_FAILURE() << "the test gateway did not report its port";
        port_ = 0;
    }
}

TestGateway::~TestGateway() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string TestGateway::baseURL() const {
    return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

void TestGateway::useAsGateway() const {
    setenv("SIVO_GATEWAY_BASE", baseURL().c_str(), 1);
    if (options_.tls) {
        setenv("SIVO_GATEWAY_CA_FILE", caFile().c_str(), 1);
    } else {
        unsetenv("SIVO_GATEWAY_CA_FILE");
    }
}

nlohmann::json TestGateway::call(const std::string& method, const std::string& path, const std::string& body) const {
    httplib::Client client(baseURL().substr(0, baseURL().size() - 1));
    if (options_.tls) client.set_ca_cert_path(caFile().c_str());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    httplib::Result result = method == "GET"      ? client.Get(path)
                             : method == "DELETE" ? client.Delete(path)
                                                  : client.Post(path, body, "application/json");
    if (!result) {
        ADD_FAILURE() << method << " " << path << " failed: " << httplib::to_string(result.error());
        return nullptr;
    }
    if (result->status != 200) ADD_FAILURE() << method << " " << path << " answered " << result->status;
    auto json = nlohmann::json::parse(result->body, nullptr, false);
    return json.is_discarded() ? nlohmann::json(nullptr) : json;
}

nlohmann::json TestGateway::get(const std::string& path) const { return call("GET", path, ""); }

nlohmann::json TestGateway::post(const std::string& path, const nlohmann::json& body) const {
    return call("POST", path, body.dump());
}

void TestGateway::remove(const std::string& path) const { call("DELETE", path, ""); }

std::string TestGateway::signIn(const std::string& email, std::optional<std::int64_t> balance) const {
    nlohmann::json body = {{"email", email}};
    if (balance) body["balance_microyuan"] = *balance;
    auto reply = post("/test/accounts", body);
    return reply.is_object() ? reply.value("token", std::string()) : std::string();
}

std::string TestGateway::codeFor(const std::string& email) const {
    auto reply = call("GET", "/test/auth/code?email=" + httplib::detail::encode_query_param(email), "");
    return reply.is_object() ? reply.value("code", std::string()) : std::string();
}

std::int64_t TestGateway::balanceOf(const std::string& email) const {
    auto reply = call("GET", "/test/accounts?email=" + httplib::detail::encode_query_param(email), "");
    return reply.is_object() ? reply.value("balance_microyuan", std::int64_t(0)) : 0;
}

void TestGateway::addFault(const nlohmann::json& fault) const { post("/test/faults", fault); }

void TestGateway::queueChatReplies(const std::vector<std::string>& replies) const {
    post("/test/chat/replies", {{"replies", replies}});
}

nlohmann::json TestGateway::requests() const { return get("/test/requests"); }

void TestGateway::clearRequests() const { remove("/test/requests"); }

TemporaryHome::TemporaryHome() : path_(makeTemporaryFolder("sivo-home-")) {
    if (const char* home = std::getenv("HOME")) previous_ = home;
    setenv("HOME", path_.c_str(), 1);
}

TemporaryHome::~TemporaryHome() {
    if (previous_) {
        setenv("HOME", previous_->c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace sivo::testing
