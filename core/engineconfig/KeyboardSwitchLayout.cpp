#include "core/engineconfig/KeyboardSwitchLayout.h"

#include "core/engineconfig/RimeManagedBlock.h"

namespace sivo {

std::vector<std::string> KeyboardSwitchLayout::blockLines() const {
    const std::string prefix = "  ascii_composer/";
    return {
        std::string(beginMarker),
        prefix + "good_old_caps_lock: " + (capsKeepsCapsLock ? "true" : "false"),
        prefix + "switch_key/Caps_Lock: " + std::string(rawValue(caps)),
        prefix + "switch_key/Shift_L: " + std::string(rawValue(shift)),
        prefix + "switch_key/Shift_R: noop",
        prefix + "switch_key/Control_L: " + std::string(rawValue(control)),
        prefix + "switch_key/Control_R: " + std::string(rawValue(control)),
        std::string(endMarker),
    };
}

std::string KeyboardSwitchLayout::merged(std::string_view text) const {
    static const std::vector<std::string> owned{"ascii_composer/"};
    return RimeManagedBlock::merge(blockLines(), text, beginMarker, endMarker, owned, fileHeader);
}

}  // namespace sivo
