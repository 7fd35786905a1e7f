#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>

#include "engine/RimeEngine.h"
#include "engine/RimeSession.h"
#include "support/FakeRimeApi.h"
#include "support/RimeTestData.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::FakeRimeApi;
using testing::TemporaryHome;

// Engines on scripted tables: what the real library cannot be made to do.
class RimeEngineOnTable : public ::testing::Test {
protected:
    TemporaryHome home;
    FakeRimeApi fake;
    fs::path rime = home.rimeFolder();

    std::unique_ptr<RimeEngine> make(RimeEngine::Config config, RimeApi* api) {
        auto created = RimeEngine::create(config, [api] { return api; });
        EXPECT_TRUE(created.ok());
        return created.ok() ? std::move(created.value()) : nullptr;
    }
    std::unique_ptr<RimeEngine> make() { return make(testing::engineConfig(rime), fake.api()); }
};

TEST_F(RimeEngineOnTable, MissingTableFailsWithoutTouchingAnything) {
    auto created = RimeEngine::create(testing::engineConfig(rime), [] { return static_cast<RimeApi*>(nullptr); });
    ASSERT_FALSE(created.ok());
    EXPECT_TRUE(RimeEngine::is(created.error(), RimeError::apiUnavailable));
    EXPECT_EQ(created.error().domain, "rime");
    EXPECT_TRUE(fs::is_empty(home.path())) << "no folder may be created";
    EXPECT_EQ(RimeEngine::libraryVersion([] { return static_cast<RimeApi*>(nullptr); }), "unavailable");
}

TEST_F(RimeEngineOnTable, FillsTraitsCreatesFoldersAndSetsUp) {
    auto config = testing::engineConfig(rime);
    config.minLogLevel = 0;
    auto engine = make(config, fake.api());
    ASSERT_TRUE(engine);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"setup", "initialize"}));

    const RimeTraits& traits = engine->traits();
    EXPECT_EQ(fake.setupTraits, &traits);
    EXPECT_EQ(traits.data_size, static_cast<int>(sizeof(RimeTraits) - sizeof(int)));
    EXPECT_STREQ(traits.shared_data_dir, rime.c_str());
    EXPECT_STREQ(traits.user_data_dir, rime.c_str());
    EXPECT_STREQ(traits.log_dir, (rime / "log").c_str());
    EXPECT_STREQ(traits.app_name, "rime.sivo");
    EXPECT_STREQ(traits.distribution_name, "Sivo");
    EXPECT_STREQ(traits.distribution_code_name, "Sivo");
    EXPECT_STREQ(traits.distribution_version, "0.1.0");
    EXPECT_EQ(traits.modules, nullptr);
    EXPECT_EQ(traits.prebuilt_data_dir, nullptr);
    EXPECT_EQ(traits.staging_dir, nullptr);
    EXPECT_EQ(traits.min_log_level, 1) << "level 0 would log what the user types";

    struct stat info {};
    ASSERT_EQ(::stat((rime / "log").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(RimeEngineOnTable, UsesAGivenLogFolder) {
    auto config = testing::engineConfig(rime);
    config.logDir = home.path() / "logs" / "rime";
    auto engine = make(config, fake.api());
    EXPECT_STREQ(engine->traits().log_dir, (home.path() / "logs" / "rime").c_str());
    EXPECT_TRUE(fs::is_directory(home.path() / "logs" / "rime"));
    EXPECT_FALSE(fs::exists(rime / "log"));
}

TEST_F(RimeEngineOnTable, DeployAndRedeployCallTheEngineInOrder) {
    auto engine = make();
    fake.calls.clear();
    engine->deploy(false, false);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"start_maintenance(0)"}));

    fake.calls.clear();
    engine->deploy(true, true);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"start_maintenance(1)", "join_maintenance_thread"}));

    fake.calls.clear();
    engine->redeploy(true, false);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"finalize", "initialize", "start_maintenance(1)"}));
    ASSERT_EQ(fake.initializeTraits.size(), 2u);
    EXPECT_EQ(fake.initializeTraits[1], fake.initializeTraits[0]) << "the very same traits record";
    EXPECT_EQ(fake.initializeStrings[1], fake.initializeStrings[0]) << "and the very same strings";
}

TEST_F(RimeEngineOnTable, SessionsOfAnEarlierGenerationAreStale) {
    auto engine = make();
    auto before = engine->createSession();
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->isValid());

    engine->redeploy(true, false);
    // The engine hands out identifiers again after finalising; a new session may
    // get the old one. The old object must not reach it.
    auto after = engine->createSession();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id(), before->id());
    fake.calls.clear();
    EXPECT_FALSE(before->isValid());
    EXPECT_FALSE(before->processKey('a', 0));
    EXPECT_FALSE(before->takeCommit());
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(after->isValid());
}

TEST_F(RimeEngineOnTable, NoSessionFromAZeroIdentifier) {
    auto engine = make();
    fake.nextSession = 0;
    EXPECT_EQ(engine->createSession(), nullptr);
}

TEST_F(RimeEngineOnTable, ShortTablesAreNotReadPastTheirEnd) {
    // A table that ends right after `initialize`: the entries behind it are not
    // there, and reading them would read past the block (caught under ASan).
    auto block = fake.shortCopy(offsetof(RimeApi, initialize) + sizeof(void*));
    auto* api = reinterpret_cast<RimeApi*>(block.get());
    auto engine = make(testing::engineConfig(rime), api);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"setup", "initialize"}));
    fake.calls.clear();
    engine->deploy(true, true);
    engine->redeploy(true, true);
    EXPECT_EQ(engine->createSession(), nullptr);
    EXPECT_EQ(RimeEngine::libraryVersion([api] { return api; }), "unavailable");
    EXPECT_EQ(fake.calls, std::vector<std::string>{"initialize"}) << "redeploy re-initialises and nothing more";
}

TEST_F(RimeEngineOnTable, MissingEntriesAreSkipped) {
    auto setup = fake.table.base.setup;
    fake.table.base.setup = nullptr;
    auto withoutSetup = make();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"initialize"}));

    fake.calls.clear();
    fake.table.base.setup = setup;
    fake.table.base.initialize = nullptr;
    fake.table.base.finalize = nullptr;
    fake.table.base.join_maintenance_thread = nullptr;
    auto withoutInitialize = make();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"setup"}));

    fake.calls.clear();
    withoutInitialize->redeploy(false, true);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"start_maintenance(0)"}));
}

TEST_F(RimeEngineOnTable, LibraryVersion) {
    auto source = [this] { return fake.api(); };
    EXPECT_EQ(RimeEngine::libraryVersion(source), "9.9.9");
    fake.version = nullptr;
    EXPECT_EQ(RimeEngine::libraryVersion(source), "unavailable");
    fake.version = "1.\xff";
    EXPECT_EQ(RimeEngine::libraryVersion(source), "1.\xEF\xBF\xBD");
}

// The real library, one engine per test process (CTest runs every case alone).
class RimeEngineOnLibrary : public ::testing::Test {
protected:
    TemporaryHome home;
    fs::path rime = home.rimeFolder();
    std::unique_ptr<RimeEngine> engine;

    void SetUp() override {
        testing::copyRimeSeed(rime);
        auto created = RimeEngine::create(testing::engineConfig(rime));
        if (!created.ok() && RimeEngine::is(created.error(), RimeError::initializationFailed))
            GTEST_SKIP() << "the engine is already set up in this process; run one case per process (ctest does)";
        ASSERT_TRUE(created.ok());
        engine = std::move(created.value());
        engine->deploy(true, true);
    }

    static std::optional<std::string> type(RimeSession& session, std::string_view keys) {
        for (char key : keys) session.processKey(key, 0);
        return session.snapshot() ? std::optional(session.snapshot()->preedit) : std::nullopt;
    }
};

TEST_F(RimeEngineOnLibrary, DeploysTheSeedSchema) {
    EXPECT_EQ(RimeEngine::libraryVersion(), "1.8.5");
    EXPECT_TRUE(fs::exists(rime / "build" / "wanxiang.schema.yaml"));
    EXPECT_TRUE(fs::is_directory(rime / "log"));
    auto session = engine->createSession();
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->isValid());
    EXPECT_EQ(session->currentSchemaId(), "wanxiang");
}

TEST_F(RimeEngineOnLibrary, RedeployEndsOldSessionsAndNewOnesWork) {
    auto old = engine->createSession();
    ASSERT_TRUE(old);
    EXPECT_EQ(type(*old, "ni"), "ni");

    engine->redeploy(true, true);
    EXPECT_FALSE(old->isValid());
    EXPECT_FALSE(old->snapshot());
    EXPECT_FALSE(old->processKey('a', 0));

    auto fresh = engine->createSession();
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->isValid());
    EXPECT_EQ(type(*fresh, "nihao"), "ni hao");
    EXPECT_EQ(fresh->snapshot()->candidates.at(0).text, "你好");
}

TEST_F(RimeEngineOnLibrary, ASecondEngineIsRefusedInsteadOfAborting) {
    auto second = RimeEngine::create(testing::engineConfig(rime));
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(RimeEngine::is(second.error(), RimeError::initializationFailed));
    auto session = engine->createSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->currentSchemaId(), "wanxiang");
}

}  // namespace
}  // namespace sivo
