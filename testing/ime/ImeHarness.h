#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/MainLoop.h"
#include "platform/imk/DocumentClient.h"
#include "platform/imk/InputMethodKit.h"
#include "platform/ipc/DistributedNotificationCenter.h"

namespace sivo::testing {

// A fresh HOME for one test, removed afterwards.
class ScratchHome {
public:
    ScratchHome();
    ~ScratchHome();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<std::string> previous_;
};

// The input method in this process on the real engine and the seed schema: a
// manual main loop, an in-process notification centre, the server and one
// reference document connected to it.
class ImeHarness {
public:
    explicit ImeHarness(std::optional<std::string> bundleID = "com.example.editor", std::string text = "",
                        imk::Range selection = {0, 0});
    // The same, with `prepare` run on the fresh home before the engine starts.
    explicit ImeHarness(const std::function<void(const std::filesystem::path& home)>& prepare);
    ~ImeHarness();

    ScratchHome home;
    ManualMainLoop loop;
    std::shared_ptr<LocalNotificationCenter> notifications;
    std::unique_ptr<imk::Server> server;
    std::shared_ptr<imk::DocumentClient> document;
    std::shared_ptr<imk::ClientSession> session;

    // Another client of the same server.
    std::shared_ptr<imk::ClientSession> connect(const std::shared_ptr<imk::DocumentClient>& client);
    // Waits (in real time) for the engine's deployment to end.
    static void waitForDeployment();

    // Key down of a macOS key code with its characters.
    bool key(std::uint16_t keyCode, const std::string& characters, std::uint64_t flags = 0);
    // Types letters (a-z) one by one.
    void type(const std::string& letters);
    // A modifier change to `flags` for the key `keyCode`.
    bool flags(std::uint16_t keyCode, std::uint64_t flags);
    double clock = 100;

    static std::uint16_t keyCodeOf(char letter);

private:
    void start(std::optional<std::string> bundleID, std::string text, imk::Range selection,
               const std::function<void(const std::filesystem::path& home)>& prepare);
    ScopedMainLoop scope_;
};

}  // namespace sivo::testing
