// `cmake --install` into a prefix of the test's own, and the installed things used
// as a user or a plug-in client would use them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/doubles/ProgramRun.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;

fs::path buildFolder() {
    const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
    return binary ? binary : SIVO_BINARY_DIR;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::string pkgConfig(const std::vector<std::string>& arguments, const fs::path& path = {}) {
    std::vector<std::string> argv = {"/usr/bin/pkg-config"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto run =
        ProgramRun::run(argv, {{"PKG_CONFIG_PATH", path.empty() ? std::nullopt : std::optional(path.string())}});
    EXPECT_EQ(run.status, 0) << run.err;
    return trimmed(run.out);
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TempFolder;
        install_ = new ProgramRun(ProgramRun::run(
            {CMAKE_COMMAND, "--install", buildFolder().string(), "--prefix", prefix().string(), "--strip"}));
    }
    static void TearDownTestSuite() {
        delete install_;
        delete folder_;
    }
    void SetUp() override { ASSERT_EQ(install_->status, 0) << install_->out << install_->err; }

    static fs::path prefix() { return folder_->path() / "prefix"; }
    // The engine's own folders, relative to its prefix: where a system-wide install
    // must put the plug-in and the pkg-config file.
    static fs::path engineRelative(const std::string& variable) {
        return fs::path(pkgConfig({"--variable=" + variable, "rime"}))
            .lexically_relative(pkgConfig({"--variable=prefix", "rime"}));
    }
    static fs::path pkgConfigFolder() { return prefix() / engineRelative("libdir") / "pkgconfig"; }

    static testing::TempFolder* folder_;
    static ProgramRun* install_;
};

testing::TempFolder* Installed::folder_ = nullptr;
ProgramRun* Installed::install_ = nullptr;

TEST_F(Installed, TheProgramsRunFromTheirBundles) {
    const auto version = ProgramRun::run({(prefix() / "bin" / "Sivo").string(), "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Sivo " SIVO_VERSION "\n");
    const auto settings = ProgramRun::run({(prefix() / "bin" / "SivoSettings").string(), "--version"});
    EXPECT_EQ(settings.out, "SivoSettings " SIVO_VERSION "\n");

    const fs::path bundles = prefix() / "lib" / "sivo";
    EXPECT_TRUE(fs::is_regular_file(bundles / "Sivo.app" / "Contents" / "MacOS" / "Sivo"));
    EXPECT_TRUE(
        fs::is_regular_file(bundles / "Sivo.app" / "Contents" / "SharedSupport" / "RimeSeed" / "wanxiang.schema.yaml"));
    std::ifstream plist(bundles / "SivoSettings.app" / "Contents" / "Info.plist");
    const std::string settingsInfo((std::istreambuf_iterator<char>(plist)), std::istreambuf_iterator<char>());
    EXPECT_NE(settingsInfo.find("<string>com.tolm.sivo.settings</string>"), std::string::npos)
        << "the identifier the input menu looks the settings program up by";
}

// IBus starts the engine from the component file: it must name the installed
// program and icon under the prefix given at install time, not the build's.
TEST_F(Installed, TheIBusComponentStartsTheInstalledProgram) {
    std::ifstream in(prefix() / "share" / "ibus" / "component" / "sivo.xml");
    const std::string component((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const fs::path program = prefix() / "lib" / "sivo" / "Sivo.app" / "Contents" / "MacOS" / "Sivo";
    const fs::path icon = prefix() / "share" / "sivo" / "icons" / "sivo.svg";
    EXPECT_NE(component.find("<exec>" + program.string() + " --ibus</exec>"), std::string::npos) << component;
    EXPECT_NE(component.find("<icon>" + icon.string() + "</icon>"), std::string::npos) << component;
    EXPECT_NE(component.find("<name>sivo</name>"), std::string::npos) << component;
    EXPECT_NE(component.find("<language>zh</language>"), std::string::npos) << component;
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_TRUE(fs::is_regular_file(icon));
}

// The desktop lists the settings program under its bundle identifier, with an icon
// from the icon theme, and starts it from the prefix's programs.
TEST_F(Installed, TheSettingsProgramHasADesktopEntryAndAnIcon) {
    const std::string id = "com.tolm.sivo.settings";
    std::ifstream file(prefix() / "share" / "applications" / (id + ".desktop"));
    ASSERT_TRUE(file) << "no desktop entry";
    const std::string entry((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<std::string> lines{"[Desktop Entry]", "Type=Application", "Exec=SivoSettings", "Icon=" + id};
    for (const auto& line : lines)
        EXPECT_NE(entry.find(line + "\n"), std::string::npos) << line;
    EXPECT_TRUE(fs::is_regular_file(prefix() / "share" / "icons" / "hicolor" / "scalable" / "apps" / (id + ".svg")));
    EXPECT_TRUE(fs::exists(prefix() / "bin" / "SivoSettings"));
}

// With the build's bundles out of reach (an empty folder mounted over each, in a
// mount namespace of the test's own), the installed programs find what they need
// where they were installed.
TEST_F(Installed, TheProgramsNeedNothingOfTheBuildFolder) {
    const fs::path build = buildFolder();
    auto hidden = [&](const std::vector<std::string>& program) {
        std::vector<std::string> argv{"/usr/bin/unshare", "--mount", "--map-root-user", "/bin/sh", "-c",
                                      "a=$1; b=$2; shift 2; mount -t tmpfs none \"$a\" && "
                                      "mount -t tmpfs none \"$b\" && exec \"$@\"",
                                      "sh", (build / "Sivo.app").string(), (build / "SivoSettings.app").string()};
        argv.insert(argv.end(), program.begin(), program.end());
        return ProgramRun::run(argv);
    };
    if (hidden({"/bin/true"}).status != 0) GTEST_SKIP() << "no mount namespace here";
    const fs::path bin = prefix() / "bin";
    struct Case {
        std::vector<std::string> argv;
        std::string out;  // a line it prints
    };
    const Case cases[] = {
        {{(bin / "sivo-term").string(), "--help"}, "sivo-term"},
        {{(bin / "sivo-render").string(), "--list"}, "candidate-strip-light"},
        {{(bin / "Sivo").string(), "--version"}, "Sivo " SIVO_VERSION},
        {{(bin / "SivoSettings").string(), "--version"}, "SivoSettings " SIVO_VERSION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv[0]);
        const auto run = hidden(c.argv);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    }
}

TEST_F(Installed, AToolFindsTheInstalledBundle) {
    testing::TempFolder out;
    const auto run = ProgramRun::run(
        {(prefix() / "bin" / "sivo-render").string(), "--out", out.path().string(), "candidate-strip-light"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(out.path() / "candidate-strip-light.png"));
}

TEST_F(Installed, NothingCarriesASearchPathIntoTheBuild) {
    std::vector<fs::path> programs;
    for (const auto& entry : fs::recursive_directory_iterator(prefix())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        char magic[4] = {};
        file.read(magic, 4);
        if (std::string(magic, 4) ==
            "\x7f"
            "ELF")
            programs.push_back(entry.path());
    }
    EXPECT_GE(programs.size(), 5u);
    for (const auto& program : programs) {
        const auto dynamic = ProgramRun::run({"/usr/bin/readelf", "-d", program.string()});
        EXPECT_EQ(dynamic.status, 0) << program;
        EXPECT_EQ(dynamic.out.find("RPATH"), std::string::npos) << program << "\n" << dynamic.out;
        EXPECT_EQ(dynamic.out.find("RUNPATH"), std::string::npos) << program << "\n" << dynamic.out;
    }
}

// The plug-in lies where the engine looks when the prefix is the engine's own.
TEST_F(Installed, APlugInClientBuildsFromThePkgConfigFileAndFindsTheModule) {
    const fs::path plugins = prefix() / engineRelative("pluginsdir");
    EXPECT_TRUE(fs::is_regular_file(plugins / "librime-proto.so"));
    ASSERT_TRUE(fs::is_regular_file(pkgConfigFolder() / "sivo-rime-proto.pc"));
    EXPECT_TRUE(fs::equivalent(pkgConfig({"--variable=pluginsdir", "sivo-rime-proto"}, pkgConfigFolder()), plugins));
    const fs::path schemas = pkgConfig({"--variable=schemadir", "sivo-rime-proto"}, pkgConfigFolder());
    EXPECT_TRUE(fs::is_regular_file(schemas / "rime_proto.capnp"));
    EXPECT_TRUE(fs::is_regular_file(schemas / "rime_ipc.capnp"));

    // A small host: loads the installed plug-in as the engine's loader would and
    // asks the engine for the module.
    testing::TempFolder work;
    std::ofstream(work.path() / "host.cpp") << R"(#include <dlfcn.h>
#include <cstdio>
#include <string>
#include <rime_api.h>
#include "ProtoApi.h"
int main(int, char** argv) {
    const std::string plugin = std::string(argv[1]) + "/librime-proto.so";
    if (!dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    RimeModule* module = RimeFindModule("proto");
    if (!module || !module->get_api) return 2;
    const auto* api = reinterpret_cast<const sivo::relay::ProtoApi*>(module->get_api());
    std::printf("%s %d\n", module->module_name, api ? api->data_size : -1);
    return 0;
}
)";
    std::vector<std::string> compile = {CMAKE_CXX_COMPILER, "-std=c++17"};
    for (const auto& flag : words(SIVO_HOST_FLAGS)) compile.push_back(flag);
    compile.push_back((work.path() / "host.cpp").string());
    compile.push_back("-o");
    compile.push_back((work.path() / "host").string());
    for (const auto& flag : words(pkgConfig({"--cflags", "--libs", "sivo-rime-proto"}, pkgConfigFolder())))
        compile.push_back(flag);
    compile.push_back("-ldl");
    const auto built = ProgramRun::run(compile);
    ASSERT_EQ(built.status, 0) << built.err;

    const auto host = ProgramRun::run({(work.path() / "host").string(), plugins.string()});
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(host.out, "proto 28\n");
}

}  // namespace
}  // namespace sivo
