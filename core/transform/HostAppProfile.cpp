#include "core/transform/HostAppProfile.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/Text.h"

namespace sivo {

const HostAppProfile& HostAppProfile::defaultProfile() {
    static const HostAppProfile profile{};
    return profile;
}

const HostAppProfile& HostAppProfile::technicalProfile() {
    static const HostAppProfile profile{LayoutTier::singleParagraph, RestorationMode::technical, Register::neutral,
                                        std::nullopt, false};
    return profile;
}

const HostAppProfile& HostAppProfile::privateProfile() {
    static const HostAppProfile profile{LayoutTier::structured, RestorationMode::prose, Register::neutral, std::nullopt,
                                        true};
    return profile;
}

HostAppProfile HostAppProfile::resolve(std::optional<std::string_view> bundleID) {
    // Keys are lower-case; the tables are built once and never change.
    static const std::unordered_map<std::string, HostAppProfile> exactProfiles{
        {"com.apple.terminal", technicalProfile()},
        {"com.googlecode.iterm2", technicalProfile()},
        {"dev.warp.warp", technicalProfile()},
        {"dev.warp.warp-stable", technicalProfile()},
        {"com.mitchellh.ghostty", technicalProfile()},
        {"net.kovidgoyal.kitty", technicalProfile()},
        {"org.alacritty", technicalProfile()},
        {"com.microsoft.vscode", technicalProfile()},
        {"com.apple.dt.xcode", technicalProfile()},
        {"com.sublimetext.3", technicalProfile()},
        {"com.sublimetext.4", technicalProfile()},
        {"dev.zed.zed", technicalProfile()},
        {"com.todesktop.230313mzl4w4u92", technicalProfile()},
        {"com.1password.1password", privateProfile()},
        {"com.bitwarden.desktop", privateProfile()},
        {"org.keepassxc.keepassxc", privateProfile()},
        {"com.apple.keychainaccess", privateProfile()},
    };
    static const std::vector<std::pair<std::string, HostAppProfile>> prefixProfiles{
        {"com.jetbrains.", technicalProfile()},
    };

    if (!bundleID || bundleID->empty()) return defaultProfile();
    const std::string id = text::lowercased(*bundleID);
    if (auto exact = exactProfiles.find(id); exact != exactProfiles.end()) return exact->second;
    for (const auto& [prefix, profile] : prefixProfiles) {
        if (id.starts_with(prefix)) return profile;
    }
    return defaultProfile();
}

}  // namespace sivo
