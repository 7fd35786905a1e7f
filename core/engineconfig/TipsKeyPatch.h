#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sivo {

// Binds the scheme's tips key (the key that commits a shown tip) to "grave", the
// key the program's bindings reserve for tips.
struct TipsKeyPatch {
    static constexpr std::string_view beginMarker = "  # >>> Sivo 提示键（表情上屏键改绑，手改会被覆盖）";
    static constexpr std::string_view endMarker = "  # <<< Sivo 提示键";
    static constexpr std::string_view fileHeader =
        "# Sivo 维护的万象方案补丁（make seed-rime 生成，见 scripts/patch-rime-data）";

    static std::vector<std::string> blockLines();
    static std::string merged(std::string_view text);
};

}  // namespace sivo
