#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/engineconfig/KeyboardPreferences.h"
#include "engine/RimeEngine.h"
#include "engine/RimeSession.h"
#include "platform/base/AtomicFile.h"
#include "shell/enginehost/KeyboardConfigSync.h"
#include "shell/enginehost/LexiconSync.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kShiftL = 0xffe1;
constexpr std::int32_t kControlL = 0xffe3;
constexpr std::int32_t kReleaseMask = 1 << 30;

// The input method's engine data refresh on the real engine and the seed schema:
// a fresh home with the bundled seed copied in, the user's files and preferences
// set by the test, then sync, set-up and a full deployment waited for. One engine
// per process (CTest runs every case alone).
class EngineConfigEndToEnd : public ::testing::Test {
protected:
    fs::path home;
    fs::path rime;
    std::string previousHome;
    std::unique_ptr<RimeEngine> engine;
    std::unique_ptr<RimeSession> session;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "sivo-engine-config-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        home = pattern;
        if (const char* value = std::getenv("HOME")) previousHome = value;
        ::setenv("HOME", home.c_str(), 1);
        rime = home / "Library" / "Sivo" / "Rime";

        const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
        const fs::path seed =
            fs::path(binary ? binary : SIVO_BINARY_DIR) / "Sivo.app" / "Contents" / "SharedSupport" / "RimeSeed";
        fs::create_directories(rime.parent_path());
        fs::copy(seed, rime, fs::copy_options::recursive);
    }
    void TearDown() override {
        session.reset();
        ::setenv("HOME", previousHome.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    void put(std::string_view key, std::string_view value) { ASSERT_TRUE(PreferencesStore().set(key, value)); }

    // What the input method does before every deployment.
    bool sync() {
        LexiconSync::ensureTemplates();
        bool changed = LexiconSync::syncCustomPhrase(rime);
        return KeyboardConfigSync::sync(rime) || changed;
    }

    void start() {
        RimeEngine::Config config;
        config.sharedDataDir = rime;
        config.userDataDir = rime;
        config.appName = "rime.sivo";
        config.distributionName = "Sivo";
        config.distributionCodeName = "Sivo";
        config.distributionVersion = "0.1.0";
        config.minLogLevel = 1;
        auto created = RimeEngine::create(config);
        if (!created.ok() && RimeEngine::is(created.error(), RimeError::initializationFailed))
            GTEST_SKIP() << "the engine is already set up in this process; run one case per process (ctest does)";
        ASSERT_TRUE(created.ok());
        engine = std::move(created.value());
        engine->deploy(true, true);
        session = engine->createSession();
        ASSERT_TRUE(session);
    }

    void syncAndDeploy() {
        sync();
        // The seed comes with the blocks default preferences make; sync keeps them.
        for (const char* patch : {"default.custom.yaml", "wanxiang.custom.yaml"}) {
            const auto text = AtomicFile::read(rime / patch);
            ASSERT_TRUE(text) << patch;
            EXPECT_NE(text->find("  # >>> Sivo "), std::string::npos) << patch << " has the program's blocks";
        }
        start();
    }

    // The configuration-change road: rewrite, redeploy, new session.
    void resyncAndRedeploy() {
        // The engine records its sources' modification times in whole seconds: a
        // file rewritten within the second of the last build looks unchanged.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        EXPECT_TRUE(sync());
        engine->redeploy(true, true);
        session = engine->createSession();
        ASSERT_TRUE(session);
    }

    void type(std::string_view keys) {
        for (char key : keys) ASSERT_TRUE(session->processKey(key, 0)) << key;
    }
    std::vector<std::string> page() {
        std::vector<std::string> texts;
        if (auto snapshot = session->snapshot())
            for (const auto& candidate : snapshot->candidates) texts.push_back(candidate.text);
        return texts;
    }
};

TEST_F(EngineConfigEndToEnd, SnippetIsTheFirstCandidateOfItsCode) {
    ASSERT_TRUE(LexiconSync::saveSnippets({{"sjh", "13800138000"}}));
    ASSERT_TRUE(LexiconSync::saveLexicon({{"万象拼音", "wan xiang pin yin", ""}}));
    ASSERT_NO_FATAL_FAILURE(syncAndDeploy());
    if (!session) return;

    type("sjh");
    auto candidates = page();
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates[0], "13800138000");
    session->clearComposition();

    type("wanxiangpinyin");
    candidates = page();
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates[0], "万象拼音") << "a lexicon entry with a reading is typed by its reading";
}

TEST_F(EngineConfigEndToEnd, PageSizeSevenShowsSevenCandidates) {
    put(KeyboardPreferences::candidatePageSizeKey, "7");
    ASSERT_NO_FATAL_FAILURE(syncAndDeploy());
    if (!session) return;

    type("shi");
    EXPECT_EQ(page().size(), 7u);
    ASSERT_TRUE(session->changePage(false));
    EXPECT_EQ(page().size(), 7u);
}

TEST_F(EngineConfigEndToEnd, FuzzyZZhFindsZhongguoFromZongguo) {
    put(KeyboardPreferences::fuzzyPinyinKey, "z-zh");
    ASSERT_NO_FATAL_FAILURE(syncAndDeploy());
    if (!session) return;

    type("zongguo");
    auto candidates = page();
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates[0], "中国");

    // the scheme's own algebra still applies next to the fuzzy rules (abbreviations)
    session->clearComposition();
    type("zg");
    candidates = page();
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), "中国"), candidates.end());
}

TEST_F(EngineConfigEndToEnd, WithoutFuzzyZongguoIsNotZhongguo) {
    ASSERT_NO_FATAL_FAILURE(syncAndDeploy());
    if (!session) return;

    type("zongguo");
    auto candidates = page();
    ASSERT_FALSE(candidates.empty());
    EXPECT_NE(candidates[0], "中国");
}

TEST_F(EngineConfigEndToEnd, LeftShiftCommitsTheCodeAndTurnsOnAsciiMode) {
    ASSERT_NO_FATAL_FAILURE(syncAndDeploy());  // stock preferences: left Shift, commit_code
    if (!session) return;

    type("nihao");
    EXPECT_FALSE(session->option("ascii_mode"));
    session->processKey(kShiftL, 0);
    session->processKey(kShiftL, kReleaseMask);
    EXPECT_EQ(session->takeCommit(), "nihao");
    EXPECT_TRUE(session->option("ascii_mode"));
    EXPECT_FALSE(session->snapshot());

    // the language key moved to the Control pair: Shift no longer switches
    ASSERT_TRUE(KeyboardPreferences::setLayout(
        {AsciiSwitchAction::noop, AsciiSwitchAction::noop, AsciiSwitchAction::commitCode, true}));
    ASSERT_NO_FATAL_FAILURE(resyncAndRedeploy());
    type("nihao");
    session->processKey(kShiftL, 0);
    session->processKey(kShiftL, kReleaseMask);
    EXPECT_FALSE(session->takeCommit());
    EXPECT_FALSE(session->option("ascii_mode"));
    session->processKey(kControlL, 0);
    session->processKey(kControlL, kReleaseMask);
    EXPECT_EQ(session->takeCommit(), "nihao");
    EXPECT_TRUE(session->option("ascii_mode"));
}

TEST_F(EngineConfigEndToEnd, SingleSlashIsPunctuationAtOnce) {
    // The scheme's patch file as the repository has it, without the program's
    // blocks (the built seed already carries them): "/" opens a composition.
    const auto unpatched = AtomicFile::read(fs::path(SIVO_SOURCE_DIR) / "resources" / "RimeSeed" / "wanxiang.custom.yaml");
    ASSERT_TRUE(unpatched);
    ASSERT_FALSE(AtomicFile::write(rime / "wanxiang.custom.yaml", *unpatched));
    ASSERT_NO_FATAL_FAILURE(start());
    if (!session) return;
    ASSERT_TRUE(session->processKey('/', 0));
    EXPECT_FALSE(session->takeCommit());
    EXPECT_TRUE(session->snapshot());
    session->clearComposition();

    ASSERT_NO_FATAL_FAILURE(resyncAndRedeploy());
    ASSERT_TRUE(session->processKey('/', 0));
    EXPECT_EQ(session->takeCommit(), "、");
    EXPECT_FALSE(session->snapshot());
}

}  // namespace
}  // namespace sivo
