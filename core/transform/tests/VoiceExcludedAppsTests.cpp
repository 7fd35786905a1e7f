#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/transform/VoiceExcludedApps.h"

namespace sivo {
namespace {

using Ids = std::vector<std::string>;

TEST(VoiceExcludedApps, StoredValuesAreNormalised) {
    const std::vector<std::pair<std::string, Ids>> cases{
        {"", {}},
        {",,", {}},
        {" com.a.App , ,,com.b\t,COM.A.APP", {"com.a.App", "com.b"}},
        {"com.x,com.y", {"com.x", "com.y"}},
        {" \n ", {}},
    };
    for (const auto& [stored, ids] : cases) {
        SCOPED_TRACE(stored);
        const auto apps = VoiceExcludedApps::fromStorageValue(stored);
        EXPECT_EQ(apps.bundleIDs(), ids);
    }
    EXPECT_EQ(VoiceExcludedApps::fromStorageValue(" com.a.App , ,,com.b\t,COM.A.APP").storageValue(),
              "com.a.App,com.b");
    EXPECT_EQ(VoiceExcludedApps().storageValue(), "");
    EXPECT_EQ(VoiceExcludedApps(Ids{"  com.q  ", "", "Com.Q"}).bundleIDs(), Ids{"com.q"});
}

TEST(VoiceExcludedApps, InsertContainsRemove) {
    VoiceExcludedApps apps(Ids{"com.apple.Terminal"});
    EXPECT_FALSE(apps.insert("COM.APPLE.TERMINAL"));
    EXPECT_FALSE(apps.insert(" \t\n"));
    EXPECT_TRUE(apps.insert("  org.example.Editor "));
    EXPECT_EQ(apps.bundleIDs(), (Ids{"com.apple.Terminal", "org.example.Editor"}));

    const std::vector<std::pair<std::optional<std::string>, bool>> lookups{
        {std::nullopt, false},          {"", false}, {"com.apple.terminal", true}, {"COM.APPLE.TERMINAL", true},
        {" com.apple.Terminal", false},  // no trimming on lookup
        {"com.apple", false},
    };
    for (const auto& [id, listed] : lookups) {
        SCOPED_TRACE(id.value_or("<nothing>"));
        EXPECT_EQ(apps.contains(id ? std::optional<std::string_view>(*id) : std::nullopt), listed);
    }

    apps.remove("org.example.nothing");
    EXPECT_EQ(apps.bundleIDs().size(), 2u);
    apps.remove("COM.APPLE.terminal");
    EXPECT_EQ(apps.bundleIDs(), Ids{"org.example.Editor"});
    EXPECT_EQ(apps.storageValue(), "org.example.Editor");
}

// An identifier holding a comma, white space or a control character would come back
// from the stored line as other entries or break it: such identifiers are refused.
TEST(VoiceExcludedApps, IdentifiersThatWouldNotSurviveTheStoredLineAreRefused) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"com.a,com.b", false},       {"com.a b", false},  {"com.a\nb", false},       {"com.a\tb", false},
        {"com.a\rb", false},          {"com.\x7f", false}, {"com.a\u2028b", false},   {"com.a\u3000b", false},
        {"org.gnome.Terminal", true}, {"编辑器", true},    {"  com.trimmed  ", true},
    };
    for (const auto& [id, accepted] : cases) {
        SCOPED_TRACE(id);
        VoiceExcludedApps apps(Ids{"com.kept"});
        EXPECT_EQ(apps.insert(id), accepted);
        EXPECT_EQ(VoiceExcludedApps::fromStorageValue(apps.storageValue()), apps) << "the stored line round-trips";
        EXPECT_EQ(apps.bundleIDs().size(), accepted ? 2u : 1u);
    }
}

}  // namespace
}  // namespace sivo
