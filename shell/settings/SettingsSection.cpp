#include "shell/settings/SettingsSection.h"

namespace sivo {

int navigationRank(SettingsSection section) {
    switch (section) {
        case SettingsSection::input: return 0;
        case SettingsSection::meeting: return 1;
        case SettingsSection::learn: return 2;
        case SettingsSection::history: return 3;
        case SettingsSection::account: return 4;
    }
    return 0;
}

std::string_view rawValue(SettingsSection section) {
    switch (section) {
        case SettingsSection::input: return "input";
        case SettingsSection::meeting: return "meeting";
        case SettingsSection::learn: return "learn";
        case SettingsSection::account: return "account";
        case SettingsSection::history: return "history";
    }
    return "input";
}

}  // namespace sivo
