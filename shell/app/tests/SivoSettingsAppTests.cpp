#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell/app/SivoSettingsApp.h"
#include "testing/doubles/TempFolder.h"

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

}  // namespace
}  // namespace sivo
