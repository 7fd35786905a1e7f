#include <gtest/gtest.h>

#include "shell/archive/MeetingArchiveCommand.h"

namespace sivo {
namespace {

using Phase = MeetingProcessingPhase;
using Command = MeetingArchiveCommand;

std::vector<std::string> titles(const MeetingRecord& r) {
    std::vector<std::string> out;
    for (const auto& item : MeetingArchiveCommandItems::items(r, nullptr))
        out.push_back(item.kind == ui::MenuItem::Kind::divider ? "-" : item.title + (item.destructive ? "!" : ""));
    return out;
}

TEST(MeetingArchiveCommandItems, TheProcessingGroupFollowsThePhaseAndTheFlags) {
    struct Case {
        std::optional<Phase> phase;
        bool regenerate, retranscribe;
        std::vector<std::string> group;  // between the dividers; empty: one divider only
    };
    const std::vector<Case> cases = {
        {std::nullopt, false, false, {}},
        {Phase::completed, true, true, {"重新生成纪要", "重新转写录音"}},
        {std::nullopt, false, true, {"重新转写录音"}},
        {Phase::waitingForLogin, true, true, {"重试生成纪要"}},
        {Phase::waitingForCredit, true, false, {"重试生成纪要"}},
        {Phase::uploading, false, true, {"重试生成纪要"}},
        {Phase::failedTerminal, true, false, {"重试生成纪要", "重新生成纪要"}},
        {Phase::failedRetryable, false, true, {"重试生成纪要", "重新转写录音"}},
    };
    for (const auto& c : cases) {
        MeetingRecord r;
        r.processingPhase = c.phase;
        r.canRegenerate = c.regenerate;
        r.canRetranscribe = c.retranscribe;
        std::vector<std::string> expected{"打开原始文档", "在 Finder 中显示"};
        if (!c.group.empty()) {
            expected.push_back("-");
            expected.insert(expected.end(), c.group.begin(), c.group.end());
        }
        expected.push_back("-");
        expected.push_back("删除整场会议!");
        EXPECT_EQ(titles(r), expected) << (c.phase ? std::string(rawValue(*c.phase)) : "no phase");
        EXPECT_EQ(MeetingArchiveCommandItems::hasProcessingCommands(r), !c.group.empty());
    }
}

TEST(MeetingArchiveCommandItems, EachItemEmitsItsCommandOnceAndNothingElse) {
    MeetingRecord r;
    r.processingPhase = Phase::failedRetryable;
    r.canRegenerate = r.canRetranscribe = true;
    std::vector<Command> emitted;
    auto items = MeetingArchiveCommandItems::items(r, [&](Command c) { emitted.push_back(c); });
    for (const auto& item : items)
        if (item.action) item.action();
    EXPECT_EQ(emitted, (std::vector<Command>{Command::openDocument, Command::openFolder, Command::retry,
                                             Command::regenerate, Command::retranscribe, Command::deleteMeeting}));
}

}  // namespace
}  // namespace sivo
