#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/transform/HostAppProfile.h"

namespace sivo {
namespace {

using Layout = HostAppProfile::LayoutTier;
using Restoration = HostAppProfile::RestorationMode;
using Register = HostAppProfile::Register;

const HostAppProfile kTechnical{Layout::singleParagraph, Restoration::technical, Register::neutral, std::nullopt,
                                false};
const HostAppProfile kPrivate{Layout::structured, Restoration::prose, Register::neutral, std::nullopt, true};

TEST(HostAppProfile, DefaultProfile) {
    const auto& profile = HostAppProfile::defaultProfile();
    EXPECT_EQ(profile.layout, Layout::structured);
    EXPECT_EQ(profile.restoration, Restoration::prose);
    EXPECT_EQ(profile.register_, Register::neutral);
    EXPECT_EQ(profile.languageZone, std::nullopt);
    EXPECT_FALSE(profile.isPrivate);
    EXPECT_EQ(HostAppProfile::resolve(std::nullopt), profile);
    EXPECT_EQ(HostAppProfile::resolve(""), profile);
}

TEST(HostAppProfile, ResolvesExactAndPrefixMatchesIgnoringCase) {
    const auto& fallback = HostAppProfile::defaultProfile();
    const std::vector<std::pair<std::string, HostAppProfile>> cases{
        {"com.apple.Terminal", kTechnical},
        {"COM.APPLE.TERMINAL", kTechnical},
        {"com.apple.terminal.extra", fallback},  // whole identifiers only
        {"com.googlecode.iterm2", kTechnical},
        {"dev.warp.Warp-Stable", kTechnical},
        {"com.mitchellh.ghostty", kTechnical},
        {"net.kovidgoyal.kitty", kTechnical},
        {"org.alacritty", kTechnical},
        {"com.microsoft.VSCode", kTechnical},
        {"com.microsoft.VSCodeInsiders", fallback},
        {"com.apple.dt.Xcode", kTechnical},
        {"com.sublimetext.4", kTechnical},
        {"dev.zed.Zed", kTechnical},
        {"com.todesktop.230313mzl4w4u92", kTechnical},
        {"com.jetbrains.intellij", kTechnical},
        {"com.JetBrains.PyCharm", kTechnical},
        {"com.jetbrainsx", fallback},  // the prefix ends with its dot
        {"com.jetbrains", fallback},
        {"com.1password.1password", kPrivate},
        {"com.bitwarden.desktop", kPrivate},
        {"org.keepassxc.KeePassXC", kPrivate},
        {"com.apple.keychainaccess", kPrivate},
        {"com.apple.TextEdit", fallback},
    };
    for (const auto& [id, profile] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(HostAppProfile::resolve(id), profile);
    }
    const auto privateProfile = HostAppProfile::resolve("com.1password.1password");
    EXPECT_TRUE(privateProfile.isPrivate);
    EXPECT_EQ(privateProfile.layout, Layout::structured);
}

}  // namespace
}  // namespace sivo
