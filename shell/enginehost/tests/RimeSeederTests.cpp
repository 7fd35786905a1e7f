#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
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
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> topLevel(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> withMarker(std::vector<std::string> names) {
    names.push_back(RimeSeeder::kMarker);
    std::sort(names.begin(), names.end());
    return names;
}

// Writes past `bytes` fail in this process (EFBIG) while it lives, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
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

    EXPECT_EQ(namesIn(destination), withMarker(namesIn(sharedSupport / "RimeSeed")));
    EXPECT_EQ(AtomicFile::read(destination / "default.yaml"), "schema_list:\n  - schema: wanxiang\n");
    for (const auto& entry : fs::recursive_directory_iterator(destination))
        EXPECT_EQ(modeOf(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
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

TEST_F(RimeSeederTest, AnythingButAFolderAtTheDestinationIsLeftAlone) {
    struct Case {
        const char* name;
        void (*make)(const fs::path&);
    };
    const Case cases[] = {
        {"file", [](const fs::path& p) { writeFile(p, "x"); }},
        {"dangling link",
         [](const fs::path& p) {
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
    EXPECT_EQ(namesIn(destination), withMarker(namesIn(sharedSupport / "RimeSeed")));
    EXPECT_FALSE(fs::exists(home / "Library" / "Sivo" / ".Rime.seeding-abc123"));
    EXPECT_EQ(log.size(), 1u);
}

// A folder without the marker (an empty one, one the engine made after a failed
// seed, one a copy left half-way) gets the seed's missing files; the user's own
// files in it are not touched.
TEST_F(RimeSeederTest, AFolderWithoutTheMarkerIsCompleted) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> before;  // the user's files
    };
    const Case cases[] = {
        {"empty folder", {}},
        {"the engine's own files", {{"user.yaml", "var:\n  last_build_time: 1\n"}, {"build/default.yaml", "x"}}},
        {"the user's version of a seed file", {{"default.yaml", "mine\n"}, {"custom_phrase.txt", "你好\tnh\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home / "Library");
        testing::makeFolders(destination);
        for (const auto& [name, text] : c.before) writeFile(destination / name, text);
        log.clear();
        {
            // The disk fills up half-way: the small files land, the dictionary does not.
            FileSizeLimit full(50);
            RimeSeeder::seedIfNeeded(destination, sharedSupport);
        }
        EXPECT_FALSE(fs::exists(destination / RimeSeeder::kMarker));
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind("Sivo: Rime 数据播种失败 ", 0), 0u) << log[0];

        log.clear();
        RimeSeeder::seedIfNeeded(destination, sharedSupport);
        EXPECT_EQ(log, std::vector<std::string>{"Sivo: 已播种 Rime 数据到 " + destination.string()});
        EXPECT_EQ(fs::file_size(destination / "build" / "wanxiang.prism.bin"), 100u);
        EXPECT_TRUE(fs::exists(destination / "wanxiang.schema.yaml"));
        for (const auto& [name, text] : c.before) EXPECT_EQ(AtomicFile::read(destination / name), text) << name;
        for (const auto& entry : fs::recursive_directory_iterator(destination))
            EXPECT_EQ(entry.path().filename().string().find(".seeding-"), std::string::npos) << entry.path();

        // Marked now: the next start leaves it alone.
        log.clear();
        fs::remove(destination / "wanxiang.schema.yaml");
        RimeSeeder::seedIfNeeded(destination, sharedSupport);
        EXPECT_FALSE(fs::exists(destination / "wanxiang.schema.yaml"));
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(RimeSeederTest, AFolderThatCannotBeMadeIsLogged) {
    writeFile(home / "Library" / "Sivo", "not a folder");
    RimeSeeder::seedIfNeeded(destination, sharedSupport);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Sivo: Rime 数据播种失败 ", 0), 0u) << log[0];
}

TEST_F(RimeSeederTest, TestProgramsLieInNoBundle) { EXPECT_FALSE(RimeSeeder::mainBundleSharedSupport()); }

// The seed the build lays out in the bundle, seeded and deployed by the real engine;
// a first seed that fails on a full disk, after which the engine made the folder and
// a second start filled it only part-way, is completed by the next start.
TEST_F(RimeSeederTest, TheBundledSeedDeploysAndTypesAfterAFailedFirstSeed) {
    const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
    const fs::path bundle = fs::path(binary ? binary : SIVO_BINARY_DIR) / "Sivo.app" / "Contents" / "SharedSupport";
    {
        FileSizeLimit full(64 * 1024);
        RimeSeeder::seedIfNeeded(destination, bundle);
        ASSERT_FALSE(fs::exists(destination));
        writeFile(destination / "custom_phrase.txt", "泥豪\tnhy\t1\n");
        writeFile(destination / "user.yaml", "var:\n  previously_selected_schema: wanxiang\n");
        RimeSeeder::seedIfNeeded(destination, bundle);
        ASSERT_FALSE(fs::exists(destination / RimeSeeder::kMarker));
    }
    RimeSeeder::seedIfNeeded(destination, bundle);
    ASSERT_TRUE(fs::exists(destination / RimeSeeder::kMarker));
    ASSERT_TRUE(fs::exists(destination / "wanxiang.schema.yaml"));
    EXPECT_EQ(AtomicFile::read(destination / "custom_phrase.txt"), "泥豪\tnhy\t1\n");
    EXPECT_EQ(AtomicFile::read(destination / "user.yaml"), "var:\n  previously_selected_schema: wanxiang\n");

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
