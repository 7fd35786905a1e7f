#include "testing/ibus/IBusDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace sivo::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

int IBusDesktop::spawn(const std::vector<std::string>& argv, const fs::path& log, int* stdinFd, int* stdoutFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (stdinFd) {
        if (pipe2(in, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (stdoutFd) {
        if (pipe2(out, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (stdinFd) {
        close(in[0]);
        *stdinFd = in[1];
    }
    if (stdoutFd) {
        close(out[1]);
        *stdoutFd = out[0];
    }
    return error == 0 ? pid : -1;
}

void IBusDesktop::stop(int& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto end = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

std::string IBusDesktop::run(const std::vector<std::string>& argv) {
    int out = -1;
    const int pid = spawn(argv, folder_ / "commands.log", nullptr, &out);
    if (pid < 0) return "";
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    return trim(output);
}

IBusDesktop::IBusDesktop(const std::vector<fs::path>& components) {
    char pattern[] = "/tmp/sivo-ibus-XXXXXX";
    folder_ = mkdtemp(pattern);
    home_ = folder_ / "home";
    for (const char* sub : {"home/.config", "home/.cache", "home/.local/share", "xdg", "components"})
        fs::create_directories(folder_ / sub);
    fs::permissions(folder_ / "xdg", fs::perms::owner_all, fs::perm_options::replace);
    for (const auto& component : components) fs::copy_file(component, folder_ / "components" / component.filename());
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder_ / "xdg").c_str(), 1);
    setenv("IBUS_COMPONENT_PATH", (folder_ / "components").c_str(), 1);
    setenv("IBUS_ADDRESS", ("unix:path=" + (folder_ / "ibus.sock").string()).c_str(), 1);
    setenv("GTK_IM_MODULE", "ibus", 1);
    unsetenv("WAYLAND_DISPLAY");

    // Xvfb on a display nobody holds; -displayfd says when it takes clients.
    std::mt19937 random(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 20 && xvfb_ < 0; ++attempt) {
        const int display = 100 + static_cast<int>(random() % 800);
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) ||
            fs::exists("/tmp/.X" + std::to_string(display) + "-lock"))
            continue;
        const fs::path ready = folder_ / "display";
        const std::string command = "exec Xvfb :" + std::to_string(display) +
                                    " -screen 0 1280x800x24 -nolisten tcp -displayfd 3 3>" + ready.string();
        xvfb_ = spawn({"sh", "-c", command}, folder_ / "xvfb.log");
        const bool up = waitUntil(std::chrono::seconds(10), [&] {
            return !trim(readFile(ready)).empty() || waitpid(xvfb_, nullptr, WNOHANG) != 0;
        });
        if (!up || trim(readFile(ready)).empty()) {
            stop(xvfb_);
            continue;
        }
        setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    }
    if (xvfb_ < 0) {
        failure_ = "no Xvfb";
        return;
    }

    // A session bus of our own.
    const fs::path busSocket = folder_ / "bus.sock";
    bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + busSocket.string()},
                 folder_ / "dbus.log");
    if (!waitUntil(std::chrono::seconds(10), [&] { return fs::exists(busSocket); })) {
        failure_ = "no session bus";
        return;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + busSocket.string()).c_str(), 1);

    daemon_ = spawn({"ibus-daemon", "--panel=disable", "--emoji-extension=disable", "--config=disable",
                     "--cache=none", std::string("--address=") + getenv("IBUS_ADDRESS"), "-v"},
                    folder_ / "ibus-daemon.log");
    if (!waitUntil(std::chrono::seconds(20), [&] { return !run({"ibus", "list-engine"}).empty(); }))
        failure_ = "ibus-daemon did not answer";
}

void IBusDesktop::stopApp() {
    stop(app_);
    if (appIn_ >= 0) close(appIn_);
    if (appOut_ >= 0) close(appOut_);
    appIn_ = appOut_ = -1;
    pending_.clear();
}

IBusDesktop::~IBusDesktop() {
    stopApp();
    stop(daemon_);
    stop(bus_);
    stop(xvfb_);
    if (!std::getenv("SIVO_KEEP_DESKTOP")) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

bool IBusDesktop::selectEngine(const std::string& engine, std::chrono::milliseconds timeout) {
    // `ibus engine NAME` may fail while the engine's process starts; the query says.
    return waitUntil(timeout, [&] {
        run({"ibus", "engine", engine});
        return run({"ibus", "engine"}) == engine;
    });
}

bool IBusDesktop::startApp(std::chrono::milliseconds timeout) {
    const char* app = std::getenv("SIVO_IBUS_TEXT_APP");
    app_ = spawn({app ? app : "ibus-text-app"}, folder_ / "app.log", &appIn_, &appOut_);
    if (app_ < 0) return false;
    return readLine(timeout) == "ready";
}

bool IBusDesktop::waitForEngine(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        ask("tap n");
        // A letter that shows nowhere may still be on its way through a starting
        // engine: tapped again only once it reached the application (or after a long
        // silence), lest a second one land after the Escape below.
        std::string shown;
        waitUntil(std::chrono::seconds(5), [&] {
            shown = preedit().empty() ? (text().empty() ? "" : "text") : "shown";
            return !shown.empty();
        });
        if (shown == "shown") {
            ask("tap Escape");
            waitFor([&] { return preedit(); }, "", std::chrono::seconds(2));
            ask("clear");
            return true;
        }
        ask("clear");
    }
    return false;
}

std::optional<std::string> IBusDesktop::readLine(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    for (;;) {
        if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{appOut_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(appOut_, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string IBusDesktop::ask(const std::string& line, std::chrono::milliseconds timeout) {
    if (appIn_ < 0) return "";
    const std::string out = line + "\n";
    if (write(appIn_, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return "";
    return readLine(timeout).value_or("");
}

std::string IBusDesktop::answer(const std::string& verb) {
    const std::string line = ask(verb);
    if (line.rfind(verb + " ", 0) != 0) return "<no answer: " + line + ">";
    return line.substr(verb.size() + 1);
}

std::string IBusDesktop::waitFor(const std::function<std::string()>& read, const std::string& expected,
                                 std::chrono::milliseconds timeout) {
    std::string last;
    waitUntil(timeout, [&] {
        last = read();
        return last == expected;
    });
    return last;
}

}  // namespace sivo::testing
