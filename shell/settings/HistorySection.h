#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/transform/VoiceHistoryEntry.h"
#include "platform/base/Dates.h"
#include "platform/ui/View.h"
#include "shell/settings/SettingsTheme.h"

namespace sivo {

// The voice history: the newest finalised texts with their time and a copy button
// each (at most 500 rows, made as they scroll into view), and a button that opens
// the history file, the only place to delete entries. It writes nothing.
struct HistorySection {
    std::vector<VoiceHistoryEntry> entries;  // newest first
    // The row whose text was copied last (its check mark stays until another row is
    // copied or the section's view is replaced).
    std::optional<int> copiedIndex;
    // Told the row copied; the owner keeps `copiedIndex` and rebuilds.
    std::function<void(int)> onCopy;
    // The name of the voice key in the empty state (read each time the page is built).
    std::string voiceKeyName;
    SettingsTheme theme;

    ui::ViewPtr body() const;

    static constexpr const char* kSubtitle = "语音输入的定稿记录，永久保存、只存本机、不进任何网络请求。";
    static constexpr const char* kFooter = "要删除或清空，直接编辑历史文件即可。";
    static constexpr const char* kOpenFile = "打开历史文件";
    static std::string emptyText(const std::string& voiceKeyName);
    static std::string limitNote(int limit);

    // "今天 09:05", "昨天 23:59", else "2025-03-01 18:40" (future dates too), in
    // the local time zone against `now`.
    static std::string label(SystemTime at, SystemTime now);
};

}  // namespace sivo
