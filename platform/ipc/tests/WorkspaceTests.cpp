#include <gtest/gtest.h>

#include <vector>

#include "platform/ipc/Workspace.h"

namespace sivo {
namespace {

TEST(Workspace, RunningApplicationsTheFrontmostOneAndActivationObservers) {
    Workspace workspace;
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    workspace.launch({501, "com.apple.TextEdit", "TextEdit"});
    workspace.launch({502, "com.google.Chrome", "Google Chrome"});
    workspace.launch({503, std::nullopt, std::nullopt});
    EXPECT_EQ(workspace.runningApplications().size(), 3u);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt) << "launching does not activate";

    std::vector<std::int32_t> seen;
    Subscription observation = workspace.observeActivation(
        [&](const Workspace::RunningApplication& app) { seen.push_back(app.processIdentifier); });
    EXPECT_TRUE(workspace.activate(502));
    EXPECT_FALSE(workspace.activate(999));
    EXPECT_EQ(workspace.frontmostApplication()->bundleIdentifier, "com.google.Chrome");
    workspace.launch({502, "com.google.Chrome", "Chrome"});  // updated in place
    EXPECT_EQ(workspace.frontmostApplication()->localizedName, "Chrome");
    EXPECT_EQ(workspace.runningApplications().size(), 3u);
    observation.reset();
    workspace.activate(501);
    EXPECT_EQ(seen, std::vector<std::int32_t>{502});

    workspace.terminate(501);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    EXPECT_EQ(workspace.runningApplications().size(), 2u);
}

}  // namespace
}  // namespace sivo
