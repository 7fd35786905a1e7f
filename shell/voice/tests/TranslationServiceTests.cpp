#include <gtest/gtest.h>

#include "core/prefs/PreferencesStore.h"
#include "platform/base/Paths.h"
#include "shell/enginehost/LexiconSync.h"
#include "shell/voice/TranslationService.h"
#include "testing/gateway/TestGateway.h"

namespace sivo {
namespace {

TEST(TranslationService, ContextFromTheUsersFilesAndLanguages) {
    testing::TemporaryHome home;
    std::error_code error;
    paths::ensureDataFolder(error);
    ASSERT_TRUE(LexiconSync::saveLexicon({LexiconEntry{"Sivo", "siwo", "产品名"}}).ok());
    ASSERT_TRUE(LexiconSync::saveHabits({"句末不用感叹号"}).ok());
    HostAppProfile host = HostAppProfile::defaultProfile();
    host.layout = HostAppProfile::LayoutTier::singleParagraph;

    struct Case {
        std::optional<std::string> primary, secondary;
        std::string wantPrimary, wantSecondary;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, "zh-Hans", "en"},
        {"en", "ja", "en", "ja"},
        {"xx-Nope", "EN", "zh-Hans", "en"},  // not presets (the code is matched exactly)
    };
    for (const auto& c : cases) {
        PreferencesStore store;
        ASSERT_TRUE(store
                        .update([&](PreferencesStore::Map& map) {
                            map.erase("sivo.language.primary");
                            map.erase("sivo.language.secondary");
                            if (c.primary) map["sivo.language.primary"] = *c.primary;
                            if (c.secondary) map["sivo.language.secondary"] = *c.secondary;
                            return true;
                        })
                        .ok());
        const TransformContext context = TranslationService::context(host);
        EXPECT_EQ(context.precedingText, "");
        ASSERT_EQ(context.lexicon.size(), 1u);
        EXPECT_EQ(context.lexicon[0].term, "Sivo");
        EXPECT_EQ(context.habits, std::vector<std::string>{"句末不用感叹号"});
        EXPECT_EQ(context.primaryLanguage.code, c.wantPrimary);
        EXPECT_EQ(context.secondaryLanguage.code, c.wantSecondary);
        EXPECT_EQ(context.host, host);
    }
}

}  // namespace
}  // namespace sivo
