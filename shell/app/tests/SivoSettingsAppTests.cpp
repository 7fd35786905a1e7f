#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/meeting/MeetingManifest.h"
#include "platform/base/MainLoop.h"
#include "shell/app/SivoSettingsApp.h"
#include "shell/meeting/MeetingFolderLayout.h"
#include "shell/meeting/MeetingManifestStore.h"
#include "shell/meeting/MeetingProcessingQueue.h"
#include "shell/ports/MeetingArchive.h"
#include "testing/doubles/TempFolder.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

// A bundle with the dictionary entries given.
Bundle settingsBundle(const fs::path& at, const std::string& entries) {
    fs::create_directories(at / "Contents");
    std::ofstream(at / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << entries
        << "</dict></plist>\n";
    return Bundle(at);
}

TEST(SivoSettingsCommandLine, VersionAnywhereFromTheBundleElseAQuestionMark) {
    testing::TempFolder folder;
    const Bundle versioned =
        settingsBundle(folder.path() / "A.app", "<key>CFBundleShortVersionString</key><string>1.2</string>");
    const Bundle bare = settingsBundle(folder.path() / "B.app", "<key>CFBundleName</key><string>SivoSettings</string>");
    struct Case {
        std::vector<std::string> arguments;
        const Bundle* bundle;
        std::optional<int> status;
        const char* printed;
    };
    const Case cases[] = {
        {{"SivoSettings", "--version"}, &versioned, 0, "SivoSettings 1.2\n"},
        {{"SivoSettings", "-psn_0", "--version", "x"}, &versioned, 0, "SivoSettings 1.2\n"},
        {{"--version"}, &bare, 0, "SivoSettings ?\n"},  // the program path itself
        {{"SivoSettings", "--versions", "-v"}, &versioned, std::nullopt, ""},
        {{"SivoSettings"}, &versioned, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(SivoSettingsApp::runOption(c.arguments, *c.bundle, out), c.status);
        EXPECT_EQ(out.str(), c.printed);
    }
    // The build's own bundle carries the program's version.
    const Bundle built(fs::path(SIVO_BINARY_DIR) / "SivoSettings.app");
    std::ostringstream out;
    SivoSettingsApp::runOption({"SivoSettings", "--version"}, built, out);
    EXPECT_EQ(out.str(), "SivoSettings " SIVO_VERSION "\n");
    EXPECT_STREQ(SivoSettingsApp::kTitle, "Sivo 设置");
    EXPECT_STREQ(SivoSettingsApp::kSceneIdentifier, "settings");
}

// The settings program's archive lists the meeting folders of the user's home and
// carries its commands out on the program's own processing queue.
TEST(SivoSettingsStart, TheMeetingArchiveReadsTheFoldersAndItsQueueRunsTheCommands) {
    testing::TemporaryHome home;
    ManualMainLoop loop;
    ScopedMainLoop scope(loop);
    const fs::path folder = MeetingFolderLayout::meetingsRoot() / "2026-03-01 093005-0b5e2f0a";
    fs::create_directories(folder);
    MeetingProcessingAttempt attempt;
    attempt.phase = MeetingProcessingPhase::failedRetryable;
    attempt.error = "上一次的错误";
    ASSERT_TRUE(
        MeetingManifestStore::save(MeetingManifest(Uuid::random(), MeetingCaptureSelection::microphone, SystemTime{},
                                                   std::nullopt, 1000, {}, attempt, std::nullopt, {}, false),
                                   folder));
    ui::HostingView host;
    auto view = SivoSettingsApp::start(host);
    const auto records = MeetingArchive::shared().list();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].folder, folder);
    EXPECT_TRUE(records[0].isFailed());

    // Signed out, a retry leaves the meeting waiting for a sign-in; the queue
    // writes on its own thread.
    MeetingArchive::shared().retry(folder);
    auto waiting = [&] {
        auto manifest = MeetingManifestStore::load(folder);
        return manifest && manifest->processing->phase == MeetingProcessingPhase::waitingForLogin &&
               !manifest->processing->error;
    };
    for (int i = 0; i < 2000 && !waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(waiting());
    std::optional<Result<void>> removed;
    MeetingArchive::shared().deleteMeeting(folder, [&](Result<void> outcome) { removed = outcome; });
    ASSERT_TRUE(loop.runUntil([&] { return removed.has_value(); }));
    EXPECT_TRUE(removed->ok());
    EXPECT_FALSE(fs::exists(folder));
    MeetingArchive::setShared(nullptr);
    MeetingProcessingQueue::setShared(nullptr);
}

}  // namespace
}  // namespace sivo
