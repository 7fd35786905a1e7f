#include "platform/ipc/Workspace.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/Paths.h"
#include "platform/ipc/Bundle.h"

extern char** environ;

namespace sivo {

namespace fs = std::filesystem;

namespace {
std::shared_ptr<Workspace>& slot() {
    static std::shared_ptr<Workspace> instance = std::make_shared<Workspace>();
    return instance;
}
}  // namespace

Workspace& Workspace::shared() { return *slot(); }
void Workspace::setShared(std::shared_ptr<Workspace> workspace) { slot() = std::move(workspace); }

std::optional<Workspace::RunningApplication> Workspace::frontmostApplication() const {
    for (const auto& app : running_)
        if (frontmost_ != 0 && app.processIdentifier == frontmost_) return app;
    return std::nullopt;
}

void Workspace::launch(RunningApplication application) {
    for (auto& app : running_) {
        if (app.processIdentifier == application.processIdentifier) {
            app = std::move(application);
            return;
        }
    }
    running_.push_back(std::move(application));
}

bool Workspace::activate(std::int32_t processIdentifier) {
    auto app = std::find_if(running_.begin(), running_.end(),
                            [&](const RunningApplication& a) { return a.processIdentifier == processIdentifier; });
    if (app == running_.end()) return false;
    frontmost_ = processIdentifier;
    const RunningApplication activated = *app;
    // Observers may end their own observation (or another's) while told.
    const auto observers = *observers_;
    for (const auto& [id, observer] : observers) {
        // A plain copy for the lambda: clang 14 cannot capture a structured binding.
        const auto key = id;
        const bool live =
            std::any_of(observers_->begin(), observers_->end(), [&](const auto& o) { return o.first == key; });
        if (live && observer) observer(activated);
    }
    return true;
}

void Workspace::terminate(std::int32_t processIdentifier) {
    std::erase_if(running_, [&](const RunningApplication& a) { return a.processIdentifier == processIdentifier; });
    if (frontmost_ == processIdentifier) frontmost_ = 0;
}

Subscription Workspace::observeActivation(ActivationObserver observer) {
    const int id = ++nextObserver_;
    observers_->emplace_back(id, std::move(observer));
    std::weak_ptr<Observers> weak = observers_;
    return Subscription([weak, id] {
        if (auto list = weak.lock()) std::erase_if(*list, [&](const auto& o) { return o.first == id; });
    });
}

std::optional<fs::path> Workspace::urlForApplication(const std::string& bundleID) {
    for (const fs::path& folder : {paths::home() / "Applications", fs::path("/Applications")}) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->path().extension() != ".app") continue;
            if (Bundle(it->path()).bundleIdentifier() == bundleID) return it->path();
        }
    }
    return std::nullopt;
}

namespace {

// Runs argv[0] (found on PATH) with `argv` in a new session, detached: a double
// fork, so the program outlives us without leaving a zombie. False when it could
// not be started.
bool spawnDetached(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::setsid();
        pid_t grandchild = 0;
        const int status = ::posix_spawnp(&grandchild, args[0], nullptr, nullptr, args.data(), environ);
        ::_exit(status == 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool Workspace::openApplication(const fs::path& bundleURL) {
    const Bundle bundle(bundleURL);
    const auto name = bundle.infoString("CFBundleExecutable");
    if (!name || name->empty() || name->find('/') != std::string::npos) return false;
    const fs::path executable = bundleURL / "Contents" / "MacOS" / *name;
    struct stat st {};
    if (::stat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return spawnDetached({executable.string()});
}

bool Workspace::open(const fs::path& url) {
    if (url.empty()) return false;
    std::error_code error;
    const fs::path absolute = fs::absolute(url, error);
    if (error || absolute.empty()) return false;
    struct stat st {};
    if (::stat(absolute.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return false;
    // An absolute path begins with "/", so the opener never takes it for an option.
    return spawnDetached({"xdg-open", absolute.string()});
}

bool Workspace::isWebAddress(const std::string& url) {
    std::string scheme;
    for (char c : url.substr(0, url.find(':'))) scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (scheme != "http" && scheme != "https") return false;
    const std::size_t host = scheme.size() + 3;
    if (url.compare(scheme.size(), 3, "://") != 0 || host >= url.size()) return false;
    if (url[host] == '/' || url[host] == '?' || url[host] == '#') return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

bool Workspace::openURL(const std::string& url) {
    if (!isWebAddress(url)) return false;
    // The address begins with its scheme, so the opener never takes it for an option.
    return spawnDetached({"xdg-open", url});
}

}  // namespace sivo
