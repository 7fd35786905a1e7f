#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sivo {

// A language the user can choose as primary or secondary language.
struct TransformLanguage {
    std::string code;         // language tag, e.g. "zh-Hans"
    std::string promptName;   // its Chinese name, written into prompts
    std::string displayName;  // its own name, shown to the user

    bool operator==(const TransformLanguage&) const = default;

    // The languages offered in the settings, in the order shown.
    static const std::vector<TransformLanguage>& presets();
    // The first preset with exactly this code (case-sensitive).
    static std::optional<TransformLanguage> preset(std::string_view code);
    // The default primary and secondary languages.
    static const TransformLanguage& simplifiedChinese();
    static const TransformLanguage& english();
};

}  // namespace sivo
