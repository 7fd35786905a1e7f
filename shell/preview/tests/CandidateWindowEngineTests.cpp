#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/RimeEngine.h"
#include "engine/RimeSession.h"
#include "platform/base/MainLoop.h"
#include "platform/ui/WindowServer.h"
#include "shell/candidate/CandidatePanel.h"
#include "shell/preview/CandidatePreviewScenes.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

// The candidate window on what the real engine composes for "nihao" on the seed
// schema. One engine per process (CTest runs every case alone).
class CandidateWindowEngine : public ::testing::Test {
protected:
    fs::path home;
    std::string previousHome;
    std::unique_ptr<RimeEngine> engine;
    std::unique_ptr<RimeSession> session;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "sivo-candidate-window-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        home = pattern;
        if (const char* value = std::getenv("HOME")) previousHome = value;
        ::setenv("HOME", home.c_str(), 1);
        auto created = CandidatePreviewScenes::makeEngine(home / "Library" / "Sivo" / "Rime");
        if (!created.ok() && RimeEngine::is(created.error(), RimeError::initializationFailed))
            GTEST_SKIP() << "the engine is already set up in this process; run one case per process (ctest does)";
        ASSERT_TRUE(created.ok()) << created.error().message;
        engine = std::move(created.value());
        session = engine->createSession();
        ASSERT_TRUE(session);
        ASSERT_TRUE(CandidatePreviewScenes::type(*session, "nihao"));
    }
    void TearDown() override {
        session.reset();
        engine.reset();  // it writes its user files as it goes
        ::setenv("HOME", previousHome.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    // PNGs stay in the build tree for people to look at.
    static fs::path output(const std::string& name) {
        const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
        const fs::path folder = fs::path(binary ? binary : SIVO_BINARY_DIR) / "candidate-window";
        fs::create_directories(folder);
        return folder / (name + ".png");
    }
};

TEST_F(CandidateWindowEngine, SnapshotCarriesTheEnginesPageSize) {
    auto snapshot = session->snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->pageSize, 6) << "the seed's page size";
    EXPECT_EQ(static_cast<std::int64_t>(snapshot->candidates.size()), snapshot->pageSize);
    EXPECT_EQ(snapshot->candidates.front().text, "你好");

    // The grid from the first candidate: whole pages of the engine's size line up
    // with the engine's own global indices.
    const auto data = CandidatePreviewScenes::gridFor(*session, 0);
    ASSERT_FALSE(data.rows.empty());
    EXPECT_EQ(data.columns, 6);
    EXPECT_TRUE(data.hasMore);
    const auto all = session->candidates(20);
    for (const auto& row : data.rows)
        for (const auto& item : row)
            if (item.globalIndex < 20) {
                EXPECT_EQ(item.candidate, all[static_cast<std::size_t>(item.globalIndex)]);
            }
}

TEST_F(CandidateWindowEngine, StripOfAMiddlePageShowsBothArrowsAndTheTip) {
    for (const char* scene : {"candidate-strip-light", "candidate-strip-dark"}) {
        auto result = CandidatePreviewScenes::render(scene, output(scene), *session);
        ASSERT_TRUE(result.ok()) << result.error().message;
        const auto& j = result.value();
        EXPECT_EQ(j["pageNumber"], 1);
        EXPECT_EQ(j["isLastPage"], false);
        const std::string list = j["displayList"].dump();
        EXPECT_NE(list.find("\u2039"), std::string::npos) << "page up arrow";
        EXPECT_NE(list.find("\u203A"), std::string::npos) << "page down arrow";
        EXPECT_NE(list.find("\"hello\""), std::string::npos) << "the tip";
        EXPECT_NE(list.find("\"blur\""), std::string::npos) << "the glass frosts its backdrop";
        EXPECT_TRUE(fs::file_size(output(scene)) > 1000);
    }
}

TEST_F(CandidateWindowEngine, BuddingTipIsJoinedToTheCapsule) {
    auto result = CandidatePreviewScenes::render("candidate-strip-budding-light",
                                                 output("candidate-strip-budding-light"), *session);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const auto& container = result.value()["panel"]["content"]["root"]["children"][0];
    EXPECT_EQ(container["kind"], "glassContainer");
    EXPECT_GE(container["merged"].get<int>(), 1);
}

TEST_F(CandidateWindowEngine, GridShowsKeyLabelsAndTheCurrentRow) {
    for (const char* scene : {"candidate-grid-light", "candidate-grid-dark"}) {
        auto result = CandidatePreviewScenes::render(scene, output(scene), *session);
        ASSERT_TRUE(result.ok()) << result.error().message;
        const std::string list = result.value()["displayList"].dump();
        for (const char* label : {"\"1\"", "\"Q\"", "\"A\"", "\"Z\""})
            EXPECT_NE(list.find(label), std::string::npos) << label;
        EXPECT_NE(list.find("你好"), std::string::npos);
    }
}

// The real road: snapshot after a page turn, strip, then the grid, then the strip
// again, each apply on the shared window as the input controller calls it.
TEST_F(CandidateWindowEngine, SharedWindowFollowsTheComposition) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    WindowServer::shared().reset();
    auto& window = CandidatePanel::shared();
    window.caret = Rect(300, 400, 0, 18);
    auto refresh = [&](std::optional<CandidateScrollData> grid) {
        auto snapshot = session->snapshot();
        ASSERT_TRUE(snapshot);
        window.stage().apply(CandidatePage::from(*snapshot), session->input(), std::nullopt, grid);
        window.panel().orderFrontRegardless();
    };
    ASSERT_NO_FATAL_FAILURE(refresh(std::nullopt));
    EXPECT_DOUBLE_EQ(window.panel().frame().minX() + window.stage().capsuleTarget().minX(), 300);
    ASSERT_TRUE(session->changePage(false));
    ASSERT_NO_FATAL_FAILURE(refresh(std::nullopt));
    EXPECT_TRUE(window.stage().isMorphing()) << "a page turn with the same input";
    loop.advance(3);
    ASSERT_NO_FATAL_FAILURE(refresh(CandidatePreviewScenes::gridFor(*session, 7)));
    EXPECT_TRUE(window.stage().isMorphing());
    loop.advance(3);
    EXPECT_EQ(loop.pendingTimers(), 0u);
    window.stage().prepareForHide();
    window.panel().orderOut();
}

}  // namespace
}  // namespace sivo
