#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/meeting/MeetingRecord.h"
#include "platform/ui/Alert.h"
#include "platform/ui/View.h"
#include "shell/archive/MeetingArchiveCommand.h"
#include "shell/archive/MeetingArchiveDeck.h"
#include "shell/settings/SettingsActions.h"

namespace sivo {

// The settings window's meeting section: the archive deck over the window's list of
// meetings, and the commands the deck hands back carried out in this process —
// opening the minutes or the folder, retry, regenerate and retranscribe through the
// processing queue (the list reloaded shortly after), and deleting a meeting once
// the user confirms. The settings view keeps one for the window; main thread only.
class MeetingSection {
public:
    // `meetings` is the window's list (the settings view's), which the section
    // writes after a reload or a deletion; `actions` the window's callbacks.
    MeetingSection(std::vector<MeetingRecord>& meetings, const SettingsActions& actions, std::string hotkeyLabel);
    ~MeetingSection();
    MeetingSection(const MeetingSection&) = delete;
    MeetingSection& operator=(const MeetingSection&) = delete;

    // The padded deck, filling the space it is given.
    ui::ViewPtr body();
    void setInvalidation(std::function<void()> invalidate);

    // The window's list changed (loaded when the section opened).
    void meetingsChanged();
    void setHotkeyLabel(std::string label) { deck_.setHotkeyLabel(std::move(label)); }
    // The section came on or left the screen.
    void setOnScreen(bool onScreen);

    // Carries out one command for one meeting.
    void handle(const MeetingRecord& record, MeetingArchiveCommand command);
    void confirmDelete(const MeetingRecord& record);
    void refreshMeetingsSoon();

    // The file a record's "打开原始文档" opens: the minutes, else the transcript,
    // else the folder, and only a regular file or folder that lies inside the
    // meeting's folder once links are resolved; nothing otherwise.
    static std::optional<std::filesystem::path> documentToOpen(const MeetingRecord& record);
    static void openDocument(const MeetingRecord& record);

    MeetingArchiveDeck& deck() { return deck_; }

    static constexpr double kRefreshDelay = 0.15;
    static constexpr const char* kDeleteTitle = "删除整场会议？";
    static constexpr const char* kDeleteMessage = "本地录音、逐字稿和纪要都会永久删除，无法撤销。";
    static constexpr const char* kDeleteFailedTitle = "会议删除失败";

private:
    void setMeetings(std::vector<MeetingRecord> meetings);
    void showAlert(ui::Alert alert);

    std::vector<MeetingRecord>& meetings_;
    const SettingsActions& actions_;
    MeetingArchiveDeck deck_;
    std::function<void()> invalidate_;
    bool onScreen_ = false;
    std::shared_ptr<MeetingSection*> self_;
};

}  // namespace sivo
