#pragma once

#include <optional>
#include <string_view>

#include "core/transform/TransformLanguage.h"

namespace sivo {

// What kind of application finalised text goes into: terminals and code editors
// get technical clean-up in one paragraph, password managers are private, and
// everything else gets the default.
struct HostAppProfile {
    enum class LayoutTier {
        structured,       // a spoken enumeration may become a numbered list
        singleParagraph,  // one paragraph of plain text
    };
    enum class RestorationMode {
        prose,
        technical,  // spoken identifiers, paths and case styles are restored
    };
    enum class Register { neutral, formal, casual };

    LayoutTier layout = LayoutTier::structured;
    RestorationMode restoration = RestorationMode::prose;
    Register register_ = Register::neutral;  // the tone ("register" is taken by C++)
    std::optional<TransformLanguage> languageZone;
    bool isPrivate = false;

    bool operator==(const HostAppProfile&) const = default;

    // The profile for no particular application (also translation and lookup).
    static const HostAppProfile& defaultProfile();
    // By bundle identifier, ignoring letter case: whole identifiers first, then
    // known prefixes; anything else (and no identifier) gets the default.
    static HostAppProfile resolve(std::optional<std::string_view> bundleID);

private:
    static const HostAppProfile& technicalProfile();
    static const HostAppProfile& privateProfile();
};

}  // namespace sivo
