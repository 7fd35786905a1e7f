#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace sivo {

// What the engine's ASCII composer does with the composition when a switch key
// is tapped. The raw values are the engine's own action names.
enum class AsciiSwitchAction { commitText, commitCode, clear, noop };

inline constexpr std::array<AsciiSwitchAction, 4> kAllAsciiSwitchActions = {
    AsciiSwitchAction::commitText, AsciiSwitchAction::commitCode, AsciiSwitchAction::clear, AsciiSwitchAction::noop};

// The actions the settings offer for the language key; noop means "does not switch".
inline constexpr std::array<AsciiSwitchAction, 3> kAsciiSwitchComposeChoices = {
    AsciiSwitchAction::commitText, AsciiSwitchAction::commitCode, AsciiSwitchAction::clear};

// "commit_text", "commit_code", "clear", "noop".
std::string_view rawValue(AsciiSwitchAction action);
// Exactly one of the four raw values (case-sensitive), else nothing.
std::optional<AsciiSwitchAction> asciiSwitchAction(std::string_view rawValue);
// "上屏候选词", "上屏字母编码", "清空编码", "不处理".
std::string_view title(AsciiSwitchAction action);
bool togglesLanguage(AsciiSwitchAction action);

}  // namespace sivo
