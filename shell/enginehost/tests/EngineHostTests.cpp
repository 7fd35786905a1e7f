#include "shell/enginehost/EngineHost.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <rime_api.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "core/engineconfig/KeyboardPreferences.h"
#include "core/prefs/PreferencesStore.h"
#include "engine/RimeSession.h"
#include "platform/base/AtomicFile.h"
#include "shell/enginehost/RimeSeeder.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

// The engine's deployments as it announces them ("deploy" "start" / "success").
std::atomic<int> deploymentsStarted{0};
std::atomic<int> deploymentsSucceeded{0};

void countDeployments(void*, RimeSessionId, const char* type, const char* value) {
    if (std::string(type) != "deploy") return;
    if (std::string(value) == "start") ++deploymentsStarted;
    if (std::string(value) == "success") ++deploymentsSucceeded;
}

std::map<std::string, timespec> datesIn(const fs::path& folder) {
    std::map<std::string, timespec> dates;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) == 0) dates[entry.path().filename().string()] = info.st_mtim;
    }
    return dates;
}

void dateNow(const fs::path& file) {
    const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), now, 0), 0) << file;
}

// The input method's first start on the real engine with the seed the build laid
// out (compiled at build time): a new home, the host seeding and starting the
// engine. One engine per process (CTest runs every case alone).
class EngineHostFirstStart : public ::testing::Test {
protected:
    fs::path home;
    fs::path bundle;
    std::string previousHome;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "sivo-first-start-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        home = pattern;
        if (const char* value = std::getenv("HOME")) previousHome = value;
        ::setenv("HOME", home.c_str(), 1);
        const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
        bundle = fs::path(binary ? binary : SIVO_BINARY_DIR) / "Sivo.app" / "Contents" / "SharedSupport";
        EngineHost::shared().setSharedSupportFolder(bundle);
        rime_get_api()->set_notification_handler(countDeployments, nullptr);
    }
    void TearDown() override {
        EngineHost::shared().shutdown();
        ::setenv("HOME", previousHome.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    fs::path rime() { return home / "Library" / "Sivo" / "Rime"; }

    RimeEngine* start() {
        if (RimeEngine::libraryVersion() == "unavailable") return nullptr;
        return EngineHost::shared().engine();
    }

    static void typeNihao(RimeSession& session) {
        for (char key : std::string("nihao ")) ASSERT_TRUE(session.processKey(key, 0)) << key;
        EXPECT_EQ(session.takeCommit(), "你好");
    }
};

TEST_F(EngineHostFirstStart, AFreshFolderTypesAtOnceOnTheSeedsCompiledData) {
    auto* engine = start();
    ASSERT_TRUE(engine);
    EXPECT_FALSE(engine->isDeploying());
    // The engine refuses sessions while it deploys: this one is made at once.
    auto session = engine->createSession();
    ASSERT_TRUE(session);
    typeNihao(*session);
    engine->waitForDeployment();
    EXPECT_EQ(deploymentsStarted, 0);

    // Nothing compiled again: every file of "build" is the seed's, date and all.
    const auto seeded = datesIn(rime() / "build");
    const auto shipped = datesIn(bundle / "RimeSeed" / "build");
    ASSERT_FALSE(shipped.empty());
    for (const auto& [name, date] : shipped) {
        ASSERT_TRUE(seeded.count(name)) << name;
        EXPECT_EQ(seeded.at(name).tv_sec, date.tv_sec) << name;
        EXPECT_EQ(seeded.at(name).tv_nsec, date.tv_nsec) << name;
    }
}

// A folder whose sources no longer match what came compiled with the seed is
// deployed again, and types once that deployment ends.
struct Change {
    const char* name;
    std::function<void(const fs::path& rime)> apply;
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

class EngineHostChangedSeed : public EngineHostFirstStart, public ::testing::WithParamInterface<Change> {};

TEST_P(EngineHostChangedSeed, IsDeployedAgain) {
    RimeSeeder::seedIfNeeded(rime(), bundle);
    ASSERT_TRUE(fs::exists(rime() / RimeSeeder::kMarker));
    ASSERT_TRUE(EngineHost::shippedBuildIsCurrent(rime(), RimeEngine::libraryVersion()))
        << "the seed as shipped matches its compiled data";
    ASSERT_NO_FATAL_FAILURE(GetParam().apply(rime()));
    if (std::string(GetParam().name) != "a preference that rewrites a patch") {
        EXPECT_FALSE(EngineHost::shippedBuildIsCurrent(rime(), RimeEngine::libraryVersion()));
    }

    auto* engine = start();
    ASSERT_TRUE(engine);
    engine->waitForDeployment();
    EXPECT_EQ(deploymentsStarted, 1);
    EXPECT_EQ(deploymentsSucceeded, 1);
    auto session = engine->createSession();
    ASSERT_TRUE(session);
    typeNihao(*session);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, EngineHostChangedSeed,
    ::testing::Values(
        Change{"a patch file edited after the build", [](const fs::path& rime) { dateNow(rime / "wanxiang.custom.yaml"); }},
        Change{"a source the build did not have",
               [](const fs::path& rime) {
                   ASSERT_FALSE(AtomicFile::write(rime / "wanxiang_algebra.custom.yaml", "patch:\n"));
               }},
        Change{"a dictionary newer than its binaries", [](const fs::path& rime) { dateNow(rime / "luna_pinyin.dict.yaml"); }},
        Change{"compiled by another engine version",
               [](const fs::path& rime) {
                   const fs::path compiled = rime / "build" / "wanxiang.schema.yaml";
                   auto text = AtomicFile::read(compiled);
                   ASSERT_TRUE(text);
                   const auto at = text->find("rime_version: ");
                   ASSERT_NE(at, std::string::npos);
                   text->replace(at, text->find('\n', at) - at, "rime_version: 0.9.0");
                   ASSERT_FALSE(AtomicFile::write(compiled, *text));
               }},
        Change{"a preference that rewrites a patch",
               [](const fs::path&) {
                   ASSERT_TRUE(PreferencesStore().set(KeyboardPreferences::candidatePageSizeKey, "7"));
               }}),
    [](const auto& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

}  // namespace
}  // namespace sivo
