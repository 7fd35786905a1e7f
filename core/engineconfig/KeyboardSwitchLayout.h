#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/engineconfig/AsciiSwitchAction.h"

namespace sivo {

// The language-switch choice as one engine action per key, rendered as the
// switch-keys managed block of default.custom.yaml. The block owns every
// "ascii_composer/" patch line of that file.
struct KeyboardSwitchLayout {
    AsciiSwitchAction shift = AsciiSwitchAction::commitCode;  // bare tap of left Shift
    AsciiSwitchAction caps = AsciiSwitchAction::noop;         // Caps Lock
    AsciiSwitchAction control = AsciiSwitchAction::noop;      // either Control key
    bool capsKeepsCapsLock = true;                            // Caps Lock keeps its locking function

    static constexpr std::string_view beginMarker = "  # >>> Sivo 键位（由「键盘」设置生成，手改会被覆盖）";
    static constexpr std::string_view endMarker = "  # <<< Sivo 键位";
    static constexpr std::string_view fileHeader = "# Sivo 维护的 rime 全局补丁（make seed-rime / 「键盘」设置维护）";

    // The eight lines of the block; right Shift never switches.
    std::vector<std::string> blockLines() const;
    std::string merged(std::string_view text) const;

    bool operator==(const KeyboardSwitchLayout&) const = default;
};

}  // namespace sivo
