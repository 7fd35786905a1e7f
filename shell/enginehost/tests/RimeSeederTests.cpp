#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/RimeEngine.h"
#include "engine/RimeSession.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/SystemLog.h"
#include "shell/enginehost/RimeSeeder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::writeFile;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> topLevel(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary home (HOME points at it) and a bundle's shared-support folder with a small seed.
class RimeSeederTest : public ::testing::Test {
protected:
    fs::path root;
    fs::path home;
    fs::path sharedSupport;
    fs::path destination;
    std::vector<std::string> log;
    std::string previousHome;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "sivo-seed-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        root = pattern;
        home = root / "home";
        fs::create_directories(home);
        if (const char* value = std::getenv("HOME")) previousHome = value;
        setenv("HOME", home.c_str(), 1);
        sharedSupport = root / "Sivo.app" / "Contents" / "SharedSupport";
        writeFile(sharedSupport / "RimeSeed" / "default.yaml", "schema_list:\n  - schema: wanxiang\n");
        writeFile(sharedSupport / "RimeSeed" / "wanxiang.schema.yaml", "schema:\n  schema_id: wanxiang\n");
        writeFile(sharedSupport / "RimeSeed" / "build" / "wanxiang.prism.bin", std::string(100, '\0'));
        destination = home / "Library" / "Sivo" / "Rime";
        SystemLog::setSink([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override {
        SystemLog::setSink(nullptr);
        setenv("HOME", previousHome.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

TEST_F(RimeSeederTest, FirstStartCopiesTheSeedWhole) {
    RimeSeeder::seedIfNeeded(destination, sharedSupport);

    EXPECT_EQ(namesIn(destination), namesIn(sharedSupport / "RimeSeed"));
    EXPECT_EQ(AtomicFile::read(destination / "default.yaml"), "schema_list:\n  - schema: wanxiang\n");
    EXPECT_EQ(fs::file_size(destination / "build" / "wanxiang.prism.bin"), 100u);
    EXPECT_EQ(log, std::vector<std::string>{"Sivo: 已播种 Rime 数据到 " + destination.string()});
    // the data folder and the copy are private; nothing else is left beside the copy
    for (const auto& folder : {home / "Library" / "Sivo", destination}) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_EQ(topLevel(home / "Library" / "Sivo"), std::vector<std::string>{"Rime"});

    // a second start finds the folder and leaves it alone
    log.clear();
    writeFile(destination / "default.yaml", "mine\n");
    RimeSeeder::seedIfNeeded(destination, sharedSupport);
    EXPECT_EQ(AtomicFile::read(destination / "default.yaml"), "mine\n");
    EXPECT_TRUE(log.empty());
}

TEST_F(RimeSeederTest, AnythingAtTheDestinationIsLeftAlone) {
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
    };
    const Case cases[] = {
        {"empty folder", [](const fs::path& p) { fs::create_directories(p); }},
        {"file", [](const fs::path& p) { writeFile(p, "x"); }},
        {"dangling link", [](const fs::path& p) {
             fs::create_directories(p.parent_path());
             fs::create_symlink(p.parent_path() / "nowhere", p);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / "Library");
        c.make(destination);
        RimeSeeder::seedIfNeeded(destination, sharedSupport);
        EXPECT_FALSE(fs::exists(destination / "default.yaml"));
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(RimeSeederTest, NoBundleOrNoSeedDoesNothing) {
    RimeSeeder::seedIfNeeded(destination, std::nullopt);
    fs::remove_all(sharedSupport / "RimeSeed");
    RimeSeeder::seedIfNeeded(destination, sharedSupport);
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_TRUE(log.empty());
}

TEST_F(RimeSeederTest, AnInterruptedCopyLeavesNoHalfFolder) {
    // A seed that cannot be copied whole: the copy fails part-way.
    fs::create_symlink(root / "missing.dict.yaml", sharedSupport / "RimeSeed" / "zzz.dict.yaml");
    RimeSeeder::seedIfNeeded(destination, sharedSupport);
    EXPECT_FALSE(fs::exists(destination)) << "a later start must seed again";
    EXPECT_TRUE(topLevel(home / "Library" / "Sivo").empty());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Sivo: Rime 数据播种失败 ", 0), 0u) << log[0];

    // The next start succeeds and also clears what a killed start left behind.
    fs::remove(sharedSupport / "RimeSeed" / "zzz.dict.yaml");
    writeFile(home / "Library" / "Sivo" / ".Rime.seeding-abc123" / "default.yaml", "half");
    log.clear();
    RimeSeeder::seedIfNeeded(destination, sharedSupport);
    EXPECT_EQ(namesIn(destination), namesIn(sharedSupport / "RimeSeed"));
    EXPECT_FALSE(fs::exists(home / "Library" / "Sivo" / ".Rime.seeding-abc123"));
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(RimeSeederTest, AFolderThatCannotBeMadeIsLogged) {
    writeFile(home / "Library" / "Sivo", "not a folder");
    RimeSeeder::seedIfNeeded(destination, sharedSupport);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Sivo: Rime 数据播种失败 ", 0), 0u) << log[0];
}

TEST_F(RimeSeederTest, TestProgramsLieInNoBundle) { EXPECT_FALSE(RimeSeeder::mainBundleSharedSupport()); }

// The seed the build lays out in the bundle, seeded and deployed by the real engine.
TEST_F(RimeSeederTest, TheBundledSeedDeploysAndTypes) {
    const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
    const fs::path bundle = fs::path(binary ? binary : SIVO_BINARY_DIR) / "Sivo.app" / "Contents" / "SharedSupport";
    RimeSeeder::seedIfNeeded(destination, bundle);
    ASSERT_TRUE(fs::exists(destination / "wanxiang.schema.yaml"));

    RimeEngine::Config config;
    config.sharedDataDir = destination;
    config.userDataDir = destination;
    config.appName = "rime.sivo";
    config.distributionName = "Sivo";
    config.distributionCodeName = "Sivo";
    config.distributionVersion = "0.1.0";
    auto engine = RimeEngine::create(config);
    if (!engine.ok() && RimeEngine::is(engine.error(), RimeError::initializationFailed))
        GTEST_SKIP() << "the engine is already set up in this process; run one case per process (ctest does)";
    ASSERT_TRUE(engine.ok());
    engine.value()->deploy(true, true);
    auto session = engine.value()->createSession();
    ASSERT_TRUE(session);
    for (char key : std::string("nihao")) session->processKey(key, 0);
    auto snapshot = session->snapshot();
    ASSERT_TRUE(snapshot);
    ASSERT_FALSE(snapshot->candidates.empty());
    EXPECT_EQ(snapshot->candidates[0].text, "你好");
}

}  // namespace
}  // namespace sivo
