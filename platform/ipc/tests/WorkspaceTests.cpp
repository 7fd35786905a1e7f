// The workspace: the running applications, and opening files and folders through the desktop's opener.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/Workspace.h"
#include "testing/doubles/FakeOpener.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

TEST(Workspace, RunningApplicationsTheFrontmostOneAndActivationObservers) {
    Workspace workspace;
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    workspace.launch({501, "com.apple.TextEdit", "TextEdit"});
    workspace.launch({502, "com.google.Chrome", "Google Chrome"});
    workspace.launch({503, std::nullopt, std::nullopt});
    EXPECT_EQ(workspace.runningApplications().size(), 3u);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt) << "launching does not activate";

    std::vector<std::int32_t> seen;
    Subscription observation = workspace.observeActivation(
        [&](const Workspace::RunningApplication& app) { seen.push_back(app.processIdentifier); });
    EXPECT_TRUE(workspace.activate(502));
    EXPECT_FALSE(workspace.activate(999));
    EXPECT_EQ(workspace.frontmostApplication()->bundleIdentifier, "com.google.Chrome");
    workspace.launch({502, "com.google.Chrome", "Chrome"});  // updated in place
    EXPECT_EQ(workspace.frontmostApplication()->localizedName, "Chrome");
    EXPECT_EQ(workspace.runningApplications().size(), 3u);
    observation.reset();
    workspace.activate(501);
    EXPECT_EQ(seen, std::vector<std::int32_t>{502});

    workspace.terminate(501);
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

}  // namespace
}  // namespace sivo
