#pragma once

#include <string_view>

namespace sivo {

// The five sections of the settings window, in declaration order.
enum class SettingsSection { input, meeting, learn, account, history };

// The order the sections slide in: input, meeting, learn, history, account.
int navigationRank(SettingsSection section);
std::string_view rawValue(SettingsSection section);

}  // namespace sivo
