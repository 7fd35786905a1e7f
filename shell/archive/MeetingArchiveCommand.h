#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/meeting/MeetingRecord.h"
#include "platform/ui/Menu.h"

namespace sivo {

// What the archive offers for one meeting. The archive's views only emit a command;
// the settings program's meeting section carries it out.
enum class MeetingArchiveCommand { openDocument, openFolder, retry, regenerate, retranscribe, deleteMeeting };

// The menu text of a command ("打开原始文档", …, "删除整场会议").
std::string_view menuTitle(MeetingArchiveCommand command);

// The items of a meeting's command menu, the same in a card's context menu and in
// the detail view's menu: open, reveal, the processing group its phase allows
// (between dividers), delete. Worked out afresh from the record each time a menu
// opens; choosing an item calls `onCommand` once with its command.
struct MeetingArchiveCommandItems {
    // Whether the processing group shows: the meeting is in an unfinished phase, or
    // can be regenerated or retranscribed.
    static bool hasProcessingCommands(const MeetingRecord& record);
    // The commands in menu order; dividers as empty entries.
    static std::vector<std::optional<MeetingArchiveCommand>> layout(const MeetingRecord& record);
    static std::vector<ui::MenuItem> items(const MeetingRecord& record,
                                           std::function<void(MeetingArchiveCommand)> onCommand);
};

}  // namespace sivo
