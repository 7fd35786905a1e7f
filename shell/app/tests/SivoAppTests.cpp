#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "platform/ipc/TextInputSources.h"
#include "shell/app/SivoApp.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

fs::path program() {
    const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
    return fs::path(binary ? binary : SIVO_BINARY_DIR) / "Sivo.app" / "Contents" / "MacOS" / "Sivo";
}

struct Run {
    std::string output;
    int status = -1;
};

Run run(const std::string& arguments) {
    Run result;
    FILE* pipe = popen((program().string() + " " + arguments + " 2>&1").c_str(), "r");
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
    const int status = pipe ? pclose(pipe) : -1;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A bundle of our own in the scratch home with the dictionary given.
Bundle makeBundle(const fs::path& at, const std::string& entries) {
    fs::create_directories(at / "Contents");
    std::ofstream(at / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << entries
        << "</dict></plist>\n";
    return Bundle(at);
}

TEST(SivoCommandLine, VersionRegisterAndEnable) {
    testing::ScratchHome home;
    // Only the first option that applies acts: the version, nothing registered.
    auto version = run("--register --version");
    EXPECT_EQ(version.output, "Sivo " SIVO_VERSION "\n");
    EXPECT_EQ(version.status, 0);
    EXPECT_FALSE(fs::exists(tis::registryFile()));

    auto unregistered = run("--enable");
    EXPECT_EQ(unregistered.output, "enable: 未找到输入源（注册可能未生效，或需注销重登）\n");
    EXPECT_EQ(unregistered.status, 1);

    auto registered = run("--register");
    EXPECT_EQ(registered.output, "register: ok\n");
    EXPECT_EQ(registered.status, 0);
    auto sources = tis::createInputSourceList("com.tolm.inputmethod.Sivo", true);
    ASSERT_TRUE(sources);
    ASSERT_EQ(sources->size(), 1u);
    EXPECT_FALSE((*sources)[0].enabled);

    auto enabled = run("--enable");
    EXPECT_EQ(enabled.output, "enable: ok\n");
    EXPECT_EQ(enabled.status, 0);
    EXPECT_TRUE(tis::createInputSourceList("com.tolm.inputmethod.Sivo", false)->at(0).enabled);
}

TEST(SivoCommandLine, OptionsOfABundleOnItsOwn) {
    testing::ScratchHome home;
    struct Case {
        const char* name;
        std::string entries;
        std::vector<std::string> arguments;
        std::string output;
        int status;
    };
    const std::string id = "<key>CFBundleIdentifier</key><string>com.example.im</string>";
    const Case cases[] = {
        {"no version string", id, {"Sivo", "--version"}, "Sivo ?\n", 0},
        {"no dictionary to register", "", {"Sivo", "--register"}, "register: error -50\n", 1},
        {"enable without an identifier",
         "",
         {"Sivo", "--enable"},
         "enable: 未找到输入源（注册可能未生效，或需注销重登）\n",
         1},
    };
    for (const auto& c : cases) {
        const Bundle bundle = makeBundle(home.path() / (std::string(c.name) + ".app"), c.entries);
        std::ostringstream out, err;
        EXPECT_EQ(SivoApp::main(c.arguments, bundle, out, err), c.status) << c.name;
        EXPECT_EQ(out.str(), c.output) << c.name;
    }
}

TEST(SivoCommandLine, EnableFailsWhenASourceCannotBeEnabled) {
    testing::ScratchHome home;
    const std::string id = "<key>CFBundleIdentifier</key><string>com.example.moved</string>";
    const fs::path old = home.path() / "Old.app";
    std::ostringstream out, err;
    ASSERT_EQ(SivoApp::main({"Sivo", "--register"}, makeBundle(old, id), out, err), 0);
    fs::remove_all(old);  // registered, then the bundle went away
    std::ostringstream enableOut;
    EXPECT_EQ(SivoApp::main({"Sivo", "--enable"}, makeBundle(home.path() / "New.app", id), enableOut, err), 1);
    EXPECT_EQ(enableOut.str(), "enable: error -50\n");
}

TEST(SivoCommandLine, StartingWithoutAConnectionNameStopsWithTheMessage) {
    testing::ScratchHome home;
    const Bundle bundle =
        makeBundle(home.path() / "Plain.app", "<key>CFBundleIdentifier</key><string>com.example.im</string>");
    std::ostringstream out, err;
    EXPECT_EQ(SivoApp::main({"Sivo"}, bundle, out, err), 1);
    EXPECT_EQ(err.str(), "Info.plist 缺 InputMethodConnectionName / CFBundleIdentifier\n");
    EXPECT_FALSE(SivoApp::server()) << "no server was made";
}

}  // namespace
}  // namespace sivo
