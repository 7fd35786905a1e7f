#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sivo::testing {

// A private desktop for one test process: Xvfb on a free display (>= 100), a session
// bus, an ibus-daemon reading only the components given, and the GTK 4 text
// application typing through it. Everything runs in a temporary home; what it
// started it ends, by pid, when it goes.
class IBusDesktop {
public:
    // `components`: IBus component files to offer (copied into the daemon's only
    // component folder).
    explicit IBusDesktop(const std::vector<std::filesystem::path>& components);
    ~IBusDesktop();
    IBusDesktop(const IBusDesktop&) = delete;
    IBusDesktop& operator=(const IBusDesktop&) = delete;

    // Empty when everything came up; otherwise what did not.
    const std::string& failure() const { return failure_; }
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Makes `engine` the daemon's engine (as `ibus engine` reports it).
    bool selectEngine(const std::string& engine, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Starts the text application and waits until its view has the focus.
    bool startApp(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Ends the text application at once (its input context goes with it).
    void stopApp();
    // The text application's process (-1 when none runs).
    int appProcess() const { return app_; }
    // Waits until the engine answers the application's keys: a probe letter shows as
    // preedit (a letter that went to the application is cleared away), then Escape
    // drops it and the buffer is emptied.
    bool waitForEngine(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // One line of the application's protocol and its answer.
    std::string ask(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::string text() { return answer("text"); }
    std::string preedit() { return answer("preedit"); }
    // Polls until `read` gives `expected`; returns the last value read.
    std::string waitFor(const std::function<std::string()>& read, const std::string& expected,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Runs a command with the desktop's environment; its standard output.
    std::string run(const std::vector<std::string>& argv);

private:
    // The answer to VERB without its "VERB " (with a mark when there was none).
    std::string answer(const std::string& verb);
    int spawn(const std::vector<std::string>& argv, const std::filesystem::path& log, int* stdinFd = nullptr,
              int* stdoutFd = nullptr);
    void stop(int& pid);
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    std::filesystem::path folder_;
    std::filesystem::path home_;
    std::string failure_;
    int xvfb_ = -1;
    int bus_ = -1;
    int daemon_ = -1;
    int app_ = -1;
    int appIn_ = -1;
    int appOut_ = -1;
    std::string pending_;
};

}  // namespace sivo::testing
