#include "core/engineconfig/AsciiSwitchAction.h"

namespace sivo {

std::string_view rawValue(AsciiSwitchAction action) {
    switch (action) {
        case AsciiSwitchAction::commitText: return "commit_text";
        case AsciiSwitchAction::commitCode: return "commit_code";
        case AsciiSwitchAction::clear: return "clear";
        case AsciiSwitchAction::noop: return "noop";
    }
    return "noop";
}

std::optional<AsciiSwitchAction> asciiSwitchAction(std::string_view raw) {
    for (auto action : kAllAsciiSwitchActions)
        if (rawValue(action) == raw) return action;
    return std::nullopt;
}

std::string_view title(AsciiSwitchAction action) {
    switch (action) {
        case AsciiSwitchAction::commitText: return "上屏候选词";
        case AsciiSwitchAction::commitCode: return "上屏字母编码";
        case AsciiSwitchAction::clear: return "清空编码";
        case AsciiSwitchAction::noop: return "不处理";
    }
    return "不处理";
}

bool togglesLanguage(AsciiSwitchAction action) { return action != AsciiSwitchAction::noop; }

}  // namespace sivo
