// The input method's end as the system asks for it: SIGTERM (a session or service
// stopping) or SIGINT (Ctrl-C in a terminal) ends it in order.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/imk/DocumentClient.h"
#include "platform/imk/InputMethodConnection.h"
#include "platform/imk/SocketFrontend.h"
#include "testing/doubles/TempFolder.h"

extern char** environ;

namespace sivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kConnection = "com.tolm.inputmethod.Sivo_Connection";

fs::path program() {
    const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
    return fs::path(binary ? binary : SIVO_BINARY_DIR) / "Sivo.app" / "Contents" / "MacOS" / "Sivo";
}

// The status a child ended with, or nothing when it has not ended in time.
std::optional<int> waitFor(pid_t child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(child, &status, WNOHANG) == child) return status;
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

class ProgramEnd : public ::testing::TestWithParam<int> {};

TEST_P(ProgramEnd, TheSignalEndsTheProgramInOrder) {
    testing::TempFolder home, runtime;
    const std::string previousRuntime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::string homeVariable = "HOME=" + home.path().string();
    const std::string runtimeVariable = "XDG_RUNTIME_DIR=" + runtime.path().string();
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 &&
            std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0)
            environment.push_back(*e);
    environment.push_back(const_cast<char*>(homeVariable.c_str()));
    environment.push_back(const_cast<char*>(runtimeVariable.c_str()));
    environment.push_back(nullptr);
    std::string path = program().string();
    char* argv[] = {path.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environment.data()), 0);

    // A client types a word and commits it, so the engine has the user's dictionary open.
    const fs::path socket = imk::SocketFrontend::socketPath(kConnection);
    auto document = std::make_shared<imk::DocumentClient>("com.apple.TextEdit");
    std::unique_ptr<imk::InputMethodConnection> client;
    for (int tries = 0; tries < 250 && !client; ++tries) {
        if (auto opened = imk::InputMethodConnection::open(kConnection, document))
            client = std::move(opened.value());
        else
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(client) << "the input method did not come up";
    ASSERT_TRUE(client->activate());
    // The first start deploys the engine, which takes no keys meanwhile: the word is
    // typed again until it commits.
    const std::pair<std::uint16_t, const char*> keys[] = {{53, "\x1b"}, {45, "n"}, {34, "i"}, {4, "h"},
                                                          {0, "a"},     {31, "o"}, {49, " "}};
    for (int round = 0; round < 100 && document->text() != "你好"; ++round) {
        if (round > 0) std::this_thread::sleep_for(100ms);
        document->setText("", {0, 0});
        for (const auto& [code, chars] : keys) {
            imk::Event e;
            e.keyCode = code;
            e.characters = chars;
            e.charactersIgnoringModifiers = chars;
            ASSERT_TRUE(client->handle(e));
        }
    }
    ASSERT_EQ(document->text(), "你好");

    ASSERT_EQ(::kill(child, GetParam()), 0);
    const auto status = waitFor(child, 20s);
    if (!status) ::kill(child, SIGKILL), ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(status) << "still running after the signal";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << "the socket file is removed";
    EXPECT_FALSE(client->activate()) << "the client sees the input method gone";
    // What the engine learnt stays with the user.
    bool userDictionary = false;
    for (const auto& entry : fs::directory_iterator(home.path() / "Library" / "Sivo" / "Rime"))
        userDictionary = userDictionary || entry.path().extension() == ".userdb";
    EXPECT_TRUE(userDictionary);

    if (previousRuntime.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", previousRuntime.c_str(), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramEnd, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

}  // namespace
}  // namespace sivo
