// The workspace: the running applications, and opening files and folders through the desktop's opener.
#include <fcntl.h>
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/ScriptedApplications.h"
#include "platform/ipc/SessionBusConnection.h"
#include "platform/ipc/Workspace.h"
#include "testing/doubles/FakeOpener.h"
#include "testing/doubles/ScopedEnv.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

TEST(Workspace, RunningApplicationsTheFrontmostOneAndActivationObservers) {
    auto applications = std::make_shared<ScriptedApplications>();
    Workspace workspace(applications);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    applications->launch({501, "com.apple.TextEdit", "TextEdit"});
    applications->launch({502, "com.google.Chrome", "Google Chrome"});
    applications->launch({503, std::nullopt, std::nullopt});
    EXPECT_EQ(workspace.runningApplications().size(), 3u);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt) << "launching does not activate";

    std::vector<std::int32_t> seen;
    Subscription observation = workspace.observeActivation(
        [&](const Workspace::RunningApplication& app) { seen.push_back(app.processIdentifier); });
    EXPECT_TRUE(applications->activate(502));
    EXPECT_FALSE(applications->activate(999));
    EXPECT_EQ(workspace.frontmostApplication()->bundleIdentifier, "com.google.Chrome");
    applications->launch({502, "com.google.Chrome", "Chrome"});  // updated in place
    EXPECT_EQ(workspace.frontmostApplication()->localizedName, "Chrome");
    EXPECT_EQ(workspace.runningApplications().size(), 3u);
    observation.reset();
    applications->activate(501);
    EXPECT_EQ(seen, std::vector<std::int32_t>{502});

    applications->terminate(501);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    EXPECT_EQ(workspace.runningApplications().size(), 2u);
}

using testing::FakeOpener;

TEST(Workspace, OpensAFolderOrFileThroughTheOpenerAsOneArgument) {
    FakeOpener opener;
    // A name a shell would split and expand stays one argument.
    const fs::path folder = opener.folder() / "Meetings $(touch pwned) ;*";
    fs::create_directories(folder);
    EXPECT_TRUE(Workspace().open(folder));
    EXPECT_EQ(opener.arguments(), folder.string() + "\n");
    EXPECT_FALSE(fs::exists(opener.folder() / "pwned"));

    fs::remove(opener.log());
    const fs::path file = folder / "纪要.md";
    testing::writeFile(file, "# 纪要\n");
    EXPECT_TRUE(Workspace().open(file));
    EXPECT_EQ(opener.arguments(), file.string() + "\n");
}

TEST(Workspace, OpensNothingButRegularFilesAndFolders) {
    FakeOpener opener;
    EXPECT_FALSE(Workspace().open(opener.folder() / "missing"));
    EXPECT_FALSE(Workspace().open("/dev/null"));
    EXPECT_FALSE(Workspace().open(""));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(opener.log()));
}

TEST(Workspace, WebAddressesOpenThroughTheOpenerAsOneArgumentAndNothingElseOpens) {
    FakeOpener opener;
    Workspace workspace;
    for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "sivo://open", "//example.com", "https://",
                                "https:///x", "https://a.b/x y", "https://a.b/\n", "mailto:a@b.c", "-https://a.b", ""})
        EXPECT_FALSE(workspace.openURL(refused)) << refused;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(opener.log()));

    const std::string url = "HTTPS://example.com/a?b=1&c=$(touch%20pwned);d#`e`";
    ASSERT_TRUE(workspace.openURL(url));
    EXPECT_EQ(opener.arguments(), url + "\n");
}

TEST(WorkspaceFileManager, WithoutASessionBusTheFirstShowableItemOpensThroughTheOpener) {
    FakeOpener opener;
    testing::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    const fs::path folder = opener.folder() / "Meetings" / "2025-03-03 143000-abcd1234";
    fs::create_directories(folder);
    EXPECT_TRUE(Workspace().activateFileViewerSelecting({opener.folder() / "missing", "/dev/null", folder}));
    EXPECT_EQ(opener.arguments(), folder.string() + "\n");

    fs::remove(opener.log());
    EXPECT_FALSE(Workspace().activateFileViewerSelecting({opener.folder() / "missing", "/dev/null"}));
    EXPECT_FALSE(Workspace().activateFileViewerSelecting({}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(opener.log()));
}

constexpr const char* kFileManagerXml = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// The desktop's file manager as the test scripts it: it owns the file manager's
// name on the session bus and keeps what ShowItems was asked for, or refuses.
class StandInFileManager {
public:
    StandInFileManager() {
        node_ = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
        GDBusConnection* connection = bus_.connection();
        if (!connection) return;
        bus_.start([&] {
            static const GDBusInterfaceVTable vtable = {methodCall, nullptr, nullptr, {}};
            registration_ = g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                                              node_->interfaces[0], &vtable, this, nullptr, nullptr);
        });
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            owner_ = result == 1;
            g_variant_unref(reply);
        }
    }
    ~StandInFileManager() {
        if (registration_) g_dbus_connection_unregister_object(bus_.connection(), registration_);
        g_dbus_node_info_unref(node_);
    }

    bool ownsTheName() const { return owner_; }
    std::atomic<bool> refuses{false};
    // The paths of every ShowItems call, with its startup identifier last.
    std::vector<std::vector<std::string>> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StandInFileManager*>(data);
        if (self->refuses) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "busy");
            return;
        }
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        std::vector<std::string> call;
        const gchar* uri = nullptr;
        while (g_variant_iter_loop(uris, "&s", &uri)) {
            gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
            call.push_back(path ? path : std::string("not a file URI: ") + uri);
            g_free(path);
        }
        g_variant_iter_free(uris);
        call.push_back(startup);
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->calls_.push_back(std::move(call));
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    SessionBusConnection bus_;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
    bool owner_ = false;
    std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
};

// Run on a private session bus (see the CMake file).
TEST(WorkspaceFileManager, ShowsTheItemsThroughTheFileManagerOnTheSessionBusElseOpensTheFirst) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        if (std::getenv("SIVO_REQUIRE_SESSION_BUS")) FAIL() << "no session bus";
        GTEST_SKIP() << "no D-Bus session bus";
    }
    FakeOpener opener;
    const fs::path folder = opener.folder() / "Meetings" / "会议 $(touch pwned) 1";
    fs::create_directories(folder);
    const fs::path minutes = folder / "纪要.md";
    testing::writeFile(minutes, "# 纪要\n");

    // No file manager on the bus: the folder opens itself.
    EXPECT_TRUE(Workspace().activateFileViewerSelecting({folder}));
    EXPECT_EQ(opener.arguments(), folder.string() + "\n");
    fs::remove(opener.log());

    StandInFileManager manager;
    ASSERT_TRUE(manager.ownsTheName());
    EXPECT_TRUE(Workspace().activateFileViewerSelecting({folder, opener.folder() / "missing", minutes}));
    EXPECT_EQ(manager.calls(), (std::vector<std::vector<std::string>>{{folder.string(), minutes.string(), ""}}));

    // A file manager that refuses: the opener once more.
    manager.refuses = true;
    EXPECT_TRUE(Workspace().activateFileViewerSelecting({folder}));
    EXPECT_EQ(opener.arguments(), folder.string() + "\n");
    EXPECT_EQ(manager.calls().size(), 1u);
    EXPECT_FALSE(fs::exists(opener.folder() / "pwned"));
}

// The settings program is started from the input method, a process with threads:
// spawned without a forked copy, in its own session, with nothing of ours open.
TEST(Workspace, OpensAnApplicationInASessionOfItsOwnWithNoneOfOurDescriptors) {
    testing::TempFolder folder;
    const fs::path bundle = folder.path() / "Probe.app";
    fs::create_directories(bundle / "Contents" / "MacOS");
    testing::writeFile(bundle / "Contents" / "Info.plist",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>CFBundleExecutable</key><string>Probe</string></dict></plist>\n");
    const fs::path report = folder.path() / "report";
    const fs::path script = bundle / "Contents" / "MacOS" / "Probe";
    testing::writeFile(script,
                       "#!/bin/sh\n{ echo \"$#\"; echo $$; cut -d' ' -f6 /proc/$$/stat; "
                       "readlink /proc/$$/fd/0; ls -l /proc/$$/fd; } > \"" +
                           report.string() + ".tmp\"\nmv \"" + report.string() + ".tmp\" \"" + report.string() +
                           "\"\n");
    ::chmod(script.c_str(), 0700);
    // A descriptor of ours that a child would inherit unless the launch closes it.
    const fs::path marker = folder.path() / "our-open-file";
    const int ours = ::open(marker.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(ours, 0);

    ASSERT_TRUE(Workspace().openApplication(bundle));
    for (int i = 0; i < 500 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(ours);
    std::istringstream lines(testing::readFile(report));
    std::string count, pid, session, input;
    std::getline(lines, count);
    std::getline(lines, pid);
    std::getline(lines, session);
    std::getline(lines, input);
    const std::string descriptors((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    EXPECT_EQ(count, "0") << "argv holds the program alone";
    EXPECT_EQ(session, pid) << "a session of its own";
    EXPECT_EQ(input, "/dev/null");
    EXPECT_EQ(descriptors.find(marker.string()), std::string::npos) << descriptors;

    // GLib reaps it on the program's loop: no zombie stays behind.
    const fs::path process = "/proc/" + pid;
    for (int i = 0; i < 500 && fs::exists(process); ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(fs::exists(process));

    EXPECT_FALSE(Workspace().openApplication(folder.path() / "Missing.app"));
}

std::string entry(const std::string& body) { return "[Desktop Entry]\n" + body; }

// A user folder and two system folders of desktop entries.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.emplace_back(std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", (root.path() / "home").c_str()));
        const std::string dirs =
            (root.path() / "sys1").string() + ":relative/ignored:" + (root.path() / "sys2").string();
        env.emplace_back(std::make_unique<testing::ScopedEnv>("XDG_DATA_DIRS", dirs.c_str()));
        env.emplace_back(std::make_unique<testing::ScopedEnv>("LANGUAGE", "zh_CN"));
        // A program of our own under a name no other process has.
        program = root.path() / "bin" / "sivo-fixture-editor";
        fs::create_directories(program.parent_path());
        fs::copy_file("/bin/sleep", program);
        marker = root.path() / "ran";
    }
    fs::path apps(const std::string& folder) { return root.path() / folder / "applications"; }

    testing::TempFolder root;
    std::vector<std::unique_ptr<testing::ScopedEnv>> env;
    fs::path program, marker;
};

TEST_F(CatalogueTest, ListsShownApplicationsByDesktopFileIdTheUserFolderFirst) {
    const std::string runsMarker = "Exec=/bin/sh -c 'touch " + marker.string() + "'\n";
    testing::writeFile(apps("home") / "editor.desktop",
                       entry("Type=Application\nName=Editor\nName[zh_CN]=编辑器\nIcon=/icons/editor.png\nExec=" +
                             program.string() + " %F\n"));
    testing::writeFile(apps("sys1") / "editor.desktop", entry("Type=Application\nName=Shadowed\n" + runsMarker));
    testing::writeFile(apps("home") / "masked.desktop",
                       entry("Type=Application\nName=Masked\nHidden=true\n" + runsMarker));
    testing::writeFile(apps("sys2") / "masked.desktop", entry("Type=Application\nName=Masked\n" + runsMarker));
    testing::writeFile(apps("sys1") / "kde" / "term.desktop",
                       entry("Type=Application\nName=Term\nIcon=utilities-terminal\n" + runsMarker));
    testing::writeFile(apps("sys1") / "helper.desktop",
                       entry("Type=Application\nName=Helper\nNoDisplay=true\n" + runsMarker));
    testing::writeFile(apps("sys1") / "site.desktop", entry("Type=Link\nName=Site\nURL=https://example.com\n"));
    testing::writeFile(apps("sys1") / "gone.desktop",
                       entry("Type=Application\nName=Gone\nTryExec=/no/such/program\nExec=/no/such/program\n"));
    testing::writeFile(apps("sys1") / "a,b.desktop", entry("Type=Application\nName=Comma\n" + runsMarker));
    testing::writeFile(apps("sys1") / "two words.desktop", entry("Type=Application\nName=Space\n" + runsMarker));
    testing::writeFile(apps("sys2") / "notes.txt", "not an entry");

    Workspace workspace;
    std::vector<std::string> ids;
    for (const auto& app : workspace.installedApplications()) ids.push_back(app.identifier);
    EXPECT_EQ(ids, (std::vector<std::string>{"editor", "kde-term"}));

    const auto editor = workspace.installedApplication("editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name, "编辑器") << "the Name in the user's language";
    EXPECT_EQ(editor->icon, "/icons/editor.png");
    EXPECT_EQ(editor->executable, fs::canonical(program));
    EXPECT_EQ(workspace.installedApplication("kde-term")->icon, "utilities-terminal");
    EXPECT_EQ(workspace.installedApplication("masked"), std::nullopt) << "a hidden user entry masks the system's";
    EXPECT_EQ(workspace.installedApplication("Editor"), std::nullopt) << "identifiers are exact";

    // A chosen file is read even when it is not shown, and never started.
    const auto chosen = Workspace::readDesktopEntry(apps("sys1") / "helper.desktop", "helper", true);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "Helper");
    EXPECT_EQ(Workspace::readDesktopEntry(apps("sys1") / "site.desktop", "site", true), std::nullopt);
    EXPECT_EQ(Workspace::readDesktopEntry(apps("sys1") / "a,b.desktop", "a,b", true), std::nullopt);
    EXPECT_EQ(Workspace::readDesktopEntry(root.path() / "missing.desktop", "missing", true), std::nullopt);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(marker)) << "no entry was run";
}

// Catalogue entries whose program runs as a process of this user are offered
// after the applications the workspace was told of.
TEST_F(CatalogueTest, RunningCatalogueApplicationsComeFromTheProcessTable) {
    testing::writeFile(apps("home") / "editor.desktop",
                       entry("Type=Application\nName=Editor\nExec=" + program.string() + "\n"));
    testing::writeFile(apps("home") / "idle.desktop", entry("Type=Application\nName=Idle\nExec=/bin/true\n"));
    auto applications = std::make_shared<ScriptedApplications>();
    Workspace workspace(applications);
    applications->launch({501, "com.example.Scripted", "Scripted"});
    applications->launch({502, std::nullopt, std::nullopt});

    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        std::string path = program.string(), seconds = "30";
        char* argv[] = {path.data(), seconds.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
        children.push_back(pid);
    }
    std::sort(children.begin(), children.end());
    const auto running = workspace.regularApplications();
    for (pid_t pid : children) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    ASSERT_EQ(running.size(), 3u);
    EXPECT_EQ(running[0], (Workspace::RunningApplication{501, "com.example.Scripted", "Scripted"}));
    EXPECT_EQ(running[1], (Workspace::RunningApplication{children[0], "editor", "Editor"}));
    EXPECT_EQ(running[2], (Workspace::RunningApplication{children[1], "editor", "Editor"}));
}

}  // namespace
}  // namespace sivo
