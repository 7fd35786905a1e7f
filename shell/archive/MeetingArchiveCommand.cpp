#include "shell/archive/MeetingArchiveCommand.h"

namespace sivo {

std::string_view menuTitle(MeetingArchiveCommand command) {
    switch (command) {
        case MeetingArchiveCommand::openDocument: return "打开原始文档";
        case MeetingArchiveCommand::openFolder: return "在 Finder 中显示";
        case MeetingArchiveCommand::retry: return "重试生成纪要";
        case MeetingArchiveCommand::regenerate: return "重新生成纪要";
        case MeetingArchiveCommand::retranscribe: return "重新转写录音";
        case MeetingArchiveCommand::deleteMeeting: return "删除整场会议";
    }
    return {};
}

bool MeetingArchiveCommandItems::hasProcessingCommands(const MeetingRecord& record) {
    if (record.processingPhase && *record.processingPhase != MeetingProcessingPhase::completed) return true;
    return record.canRegenerate || record.canRetranscribe;
}

std::vector<std::optional<MeetingArchiveCommand>> MeetingArchiveCommandItems::layout(const MeetingRecord& record) {
    using Command = MeetingArchiveCommand;
    std::vector<std::optional<Command>> out{Command::openDocument, Command::openFolder};
    if (hasProcessingCommands(record)) {
        const auto& phase = record.processingPhase;
        const bool unfinished = phase && *phase != MeetingProcessingPhase::completed;
        // A run may be stuck in any unfinished phase, so retrying stays on offer.
        const bool settled = !phase || *phase == MeetingProcessingPhase::completed || record.isFailed();
        out.push_back(std::nullopt);
        if (unfinished) out.push_back(Command::retry);
        if (settled && record.canRegenerate) out.push_back(Command::regenerate);
        if (settled && record.canRetranscribe) out.push_back(Command::retranscribe);
    }
    out.push_back(std::nullopt);
    out.push_back(Command::deleteMeeting);
    return out;
}

std::vector<ui::MenuItem> MeetingArchiveCommandItems::items(const MeetingRecord& record,
                                                            std::function<void(MeetingArchiveCommand)> onCommand) {
    std::vector<ui::MenuItem> out;
    for (const auto& command : layout(record)) {
        if (!command) {
            out.push_back(ui::MenuItem::divider());
            continue;
        }
        const MeetingArchiveCommand c = *command;
        out.push_back(ui::MenuItem::button(
            std::string(menuTitle(c)),
            [onCommand, c] {
                if (onCommand) onCommand(c);
            },
            c == MeetingArchiveCommand::deleteMeeting));
    }
    return out;
}

}  // namespace sivo
