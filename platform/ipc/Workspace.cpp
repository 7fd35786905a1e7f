#include "platform/ipc/Workspace.h"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Paths.h"
#include "platform/base/WebAddress.h"
#include "platform/ipc/Bundle.h"
#include "platform/ipc/ScriptedApplications.h"
#include "platform/ipc/SessionBusConnection.h"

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

Workspace::Workspace(std::shared_ptr<FrontApplicationSource> applications)
    : applications_(applications ? std::move(applications) : std::make_shared<ScriptedApplications>()) {}

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An identifier that survives the preferences' comma-joined line: no ",", white
// space or control characters.
bool isKeepableIdentifier(const std::string& id) {
    if (id.empty() || !g_utf8_validate(id.data(), static_cast<gssize>(id.size()), nullptr)) return false;
    for (const char* p = id.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (c == ',' || g_unichar_isspace(c) || g_unichar_iscntrl(c) || c == 0x2028 || c == 0x2029) return false;
    }
    return true;
}

std::optional<std::string> stringOf(const char* value) {
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

fs::path canonical(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    return error ? path : resolved;
}

}  // namespace

std::vector<fs::path> Workspace::applicationFolders() {
    std::vector<fs::path> folders;
    const std::string dataHome = environment("XDG_DATA_HOME");
    folders.push_back(
        (!dataHome.empty() && dataHome.front() == '/' ? fs::path(dataHome) : paths::home() / ".local" / "share") /
        "applications");
    std::string dirs = environment("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        const std::string dir = dirs.substr(start, colon - start);
        // Relative entries are invalid and ignored.
        if (!dir.empty() && dir.front() == '/') folders.push_back(fs::path(dir) / "applications");
        start = colon + 1;
    }
    return folders;
}

std::optional<Workspace::InstalledApplication> Workspace::readDesktopEntry(const fs::path& file, std::string identifier,
                                                                           bool chosen) {
    if (!isKeepableIdentifier(identifier)) return std::nullopt;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Loading checks Type=Application, an Exec line and TryExec; nothing is started.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    if (!info) return std::nullopt;
    std::optional<InstalledApplication> entry;
    if (chosen || (!g_desktop_app_info_get_nodisplay(info) && !g_desktop_app_info_get_is_hidden(info))) {
        InstalledApplication app;
        app.identifier = std::move(identifier);
        app.name = stringOf(g_app_info_get_name(G_APP_INFO(info))).value_or(app.identifier);
        gchar* icon = g_desktop_app_info_get_string(info, "Icon");
        app.icon = stringOf(icon);
        g_free(icon);
        app.desktopFile = file;
        if (const char* program = g_app_info_get_executable(G_APP_INFO(info)); program && *program) {
            if (gchar* found = g_find_program_in_path(program)) {
                app.executable = canonical(found);
                g_free(found);
            }
        }
        entry = std::move(app);
    }
    g_object_unref(info);
    return entry;
}

std::vector<Workspace::InstalledApplication> Workspace::installedApplications() const {
    std::vector<InstalledApplication> apps;
    std::set<std::string> decided;
    for (const fs::path& folder : applicationFolders()) {
        std::map<std::string, fs::path> files;
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->path().extension() != ".desktop" || !it->is_regular_file(error)) continue;
            std::string id = it->path().lexically_relative(folder).string();
            id.resize(id.size() - std::string_view(".desktop").size());
            std::replace(id.begin(), id.end(), '/', '-');
            files.emplace(std::move(id), it->path());
        }
        for (auto& [id, file] : files) {
            if (!decided.insert(id).second) continue;
            if (auto app = readDesktopEntry(file, id)) apps.push_back(std::move(*app));
        }
    }
    return apps;
}

std::optional<Workspace::InstalledApplication> Workspace::installedApplication(const std::string& identifier) const {
    for (auto& app : installedApplications())
        if (app.identifier == identifier) return std::move(app);
    return std::nullopt;
}

namespace {

// argv of a process, from /proc/<pid>/cmdline.
std::vector<std::string> commandLine(const fs::path& process) {
    std::ifstream in(process / "cmdline", std::ios::binary);
    std::vector<std::string> argv;
    std::string arg;
    while (argv.size() < 2 && std::getline(in, arg, '\0')) argv.push_back(arg);
    return argv;
}

}  // namespace

std::vector<Workspace::RunningApplication> Workspace::regularApplications() const {
    std::vector<RunningApplication> apps;
    for (const auto& app : runningApplications())
        if (app.bundleIdentifier) apps.push_back(app);
    std::map<fs::path, const InstalledApplication*> byProgram;
    const auto installed = installedApplications();
    for (const auto& app : installed)
        if (app.executable) byProgram.emplace(*app.executable, &app);
    if (byProgram.empty()) return apps;

    std::map<std::int32_t, fs::path> processes;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) continue;
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
        processes.emplace(static_cast<std::int32_t>(std::stol(name)), it->path());
    }
    for (const auto& [pid, process] : processes) {
        // The program itself, or what a script's interpreter was given to run.
        std::vector<fs::path> programs;
        std::error_code linkError;
        const fs::path exe = fs::read_symlink(process / "exe", linkError);
        if (!linkError) programs.push_back(exe);
        for (const auto& arg : commandLine(process))
            if (!arg.empty() && arg.front() == '/') programs.push_back(canonical(arg));
        for (const auto& program : programs) {
            auto found = byProgram.find(program);
            if (found == byProgram.end()) continue;
            apps.push_back({pid, found->second->identifier, found->second->name});
            break;
        }
    }
    return apps;
}

std::optional<fs::path> Workspace::urlForApplication(const std::string& bundleID) {
    std::vector<fs::path> folders = {paths::home() / "Applications", fs::path("/Applications")};
    // The programs shipped together lie side by side (the build folder, or the
    // installation's lib/sivo).
    if (const fs::path own = Bundle::main().url(); own.extension() == ".app") folders.push_back(own.parent_path());
    for (const fs::path& folder : folders) {
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->path().extension() != ".app") continue;
            if (Bundle(it->path()).bundleIdentifier() == bundleID) return it->path();
        }
    }
    return std::nullopt;
}

namespace {

// Starts argv[0] (a path, or a name found on PATH) with `argv`, detached: posix_spawn
// straight from this multi-threaded process (nothing runs in a forked copy of it),
// in a session of its own so that a terminal's Ctrl-C meant for us passes it by,
// with default signal handling, no signal blocked, standard input from /dev/null
// and none of our descriptors beyond standard output and error. GLib reaps it when
// it ends. False when it could not be started.
bool spawnDetached(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    pid_t child = -1;
    const int status = ::posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) return false;
    g_child_watch_add(
        child, [](GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }, nullptr);
    return true;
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

namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// Asks the session's file manager to show the items; false when there is no bus,
// no file manager on it, or it refused. A private connection of its own, closed
// after the call: a bus that goes away meanwhile never ends the program.
bool showItemsOverDBus(const std::vector<std::string>& uris) {
    // Without a session bus address GIO would try to launch a bus of its own.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return false;
    SessionBusConnection bus;
    if (!bus.connection()) return false;
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus.connection(), kFileManagerName, kFileManagerPath,
                                                  kFileManagerName, "ShowItems", g_variant_new("(ass)", &items, ""),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

bool Workspace::activateFileViewerSelecting(const std::vector<fs::path>& urls) {
    std::vector<std::string> uris;
    std::vector<fs::path> shown;
    for (const auto& url : urls) {
        std::error_code error;
        const fs::path absolute = fs::absolute(url, error);
        struct stat st {};
        if (error || ::stat(absolute.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) continue;
        gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
        if (!uri) continue;
        uris.emplace_back(uri);
        g_free(uri);
        shown.push_back(absolute);
    }
    if (uris.empty()) return false;
    if (showItemsOverDBus(uris)) return true;
    return open(shown.front());
}

bool Workspace::isWebAddress(const std::string& url) { return sivo::isWebAddress(url); }

bool Workspace::openURL(const std::string& url) {
    if (!isWebAddress(url)) return false;
    // The address begins with its scheme, so the opener never takes it for an option.
    return spawnDetached({"xdg-open", url});
}

}  // namespace sivo
