#include "core/transform/TransformLanguage.h"

namespace sivo {

const std::vector<TransformLanguage>& TransformLanguage::presets() {
    static const std::vector<TransformLanguage> all{
        {"zh-Hans", "简体中文", "简体中文"},
        {"zh-Hant", "繁体中文", "繁體中文"},
        {"en", "英语", "English"},
        {"ja", "日语", "日本語"},
        {"ko", "韩语", "한국어"},
        {"fr", "法语", "Français"},
        {"de", "德语", "Deutsch"},
        {"es", "西班牙语", "Español"},
        {"pt", "葡萄牙语", "Português"},
        {"it", "意大利语", "Italiano"},
        {"ru", "俄语", "Русский"},
    };
    return all;
}

std::optional<TransformLanguage> TransformLanguage::preset(std::string_view code) {
    for (const auto& language : presets()) {
        if (language.code == code) return language;
    }
    return std::nullopt;
}

const TransformLanguage& TransformLanguage::simplifiedChinese() { return presets()[0]; }

const TransformLanguage& TransformLanguage::english() { return presets()[2]; }

}  // namespace sivo
