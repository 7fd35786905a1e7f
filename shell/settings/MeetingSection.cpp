#include "shell/settings/MeetingSection.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "platform/base/MainLoop.h"
#include "platform/ipc/Workspace.h"
#include "platform/ui/ViewKit.h"

namespace sivo {

namespace fs = std::filesystem;

namespace {

// Whether `inner` is `outer` or lies below it (both resolved).
bool isWithin(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin(), o = outer.begin();
    for (; o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o) return false;
    return true;
}

}  // namespace

MeetingSection::MeetingSection(std::vector<MeetingRecord>& meetings, const SettingsActions& actions,
                               std::string hotkeyLabel)
    : meetings_(meetings),
      actions_(actions),
      deck_(meetings, std::move(hotkeyLabel), nullptr),
      self_(std::make_shared<MeetingSection*>(this)) {
    std::weak_ptr<MeetingSection*> weak = self_;
    deck_.setOnCommand([weak](const MeetingRecord& record, MeetingArchiveCommand command) {
        auto self = weak.lock();
        if (self && *self) (*self)->handle(record, command);
    });
}

MeetingSection::~MeetingSection() {
    *self_ = nullptr;
    deck_.disappear();
}

void MeetingSection::setInvalidation(std::function<void()> invalidate) {
    invalidate_ = invalidate;
    deck_.setInvalidation(std::move(invalidate));
}

ui::ViewPtr MeetingSection::body() {
    ui::FrameSpec fill;
    fill.maxWidth = std::numeric_limits<double>::infinity();
    fill.maxHeight = std::numeric_limits<double>::infinity();
    fill.alignment = ui::Alignment::topLeading();
    return ui::frame(ui::padding(ui::frame(deck_.body(), fill), EdgeInsets{18, 34, 16, 34}), fill);
}

void MeetingSection::meetingsChanged() { deck_.setMeetings(meetings_); }

void MeetingSection::setOnScreen(bool onScreen) {
    if (onScreen == onScreen_) return;
    onScreen_ = onScreen;
    if (onScreen)
        deck_.appear();
    else
        deck_.disappear();
}

void MeetingSection::setMeetings(std::vector<MeetingRecord> meetings) {
    meetings_ = std::move(meetings);
    deck_.setMeetings(meetings_);
    if (invalidate_) invalidate_();
}

void MeetingSection::handle(const MeetingRecord& record, MeetingArchiveCommand command) {
    switch (command) {
        case MeetingArchiveCommand::openDocument: openDocument(record); return;
        case MeetingArchiveCommand::openFolder:
            Workspace::shared().activateFileViewerSelecting({record.folder});
            return;
        case MeetingArchiveCommand::retry:
            if (actions_.retryMeeting) actions_.retryMeeting(record.folder);
            refreshMeetingsSoon();
            return;
        case MeetingArchiveCommand::regenerate:
            if (actions_.regenerateMeeting) actions_.regenerateMeeting(record.folder);
            refreshMeetingsSoon();
            return;
        case MeetingArchiveCommand::retranscribe:
            if (actions_.retranscribeMeeting) actions_.retranscribeMeeting(record.folder);
            refreshMeetingsSoon();
            return;
        case MeetingArchiveCommand::deleteMeeting: confirmDelete(record); return;
    }
}

void MeetingSection::refreshMeetingsSoon() {
    std::weak_ptr<MeetingSection*> weak = self_;
    // Neither kept nor cancelled: each reload replaces the whole list.
    MainLoop::main().postAfter(kRefreshDelay, [weak] {
        auto self = weak.lock();
        if (!self || !*self) return;
        MeetingSection& section = **self;
        if (section.actions_.loadMeetings) section.setMeetings(section.actions_.loadMeetings());
    });
}

void MeetingSection::showAlert(ui::Alert alert) {
    if (ui::HostingView* host = deck_.scroll().hostWindow()) host->runModal(std::move(alert));
}

void MeetingSection::confirmDelete(const MeetingRecord& record) {
    std::weak_ptr<MeetingSection*> weak = self_;
    const fs::path folder = record.folder;
    ui::Alert alert;
    alert.messageText = kDeleteTitle;
    alert.informativeText = kDeleteMessage;
    alert.style = ui::Alert::Style::warning;
    alert.buttons = {"删除", "取消"};
    alert.completion = [weak, folder](int response) {
        auto self = weak.lock();
        if (!self || !*self || response != ui::Alert::kFirstButtonReturn) return;
        MeetingSection& section = **self;
        if (!section.actions_.deleteMeeting) return;
        section.actions_.deleteMeeting(folder, [weak, folder](Result<void> removed) {
            auto self = weak.lock();
            if (!self || !*self) return;
            MeetingSection& section = **self;
            if (removed) {
                // Gone at once; the list is not reloaded.
                std::vector<MeetingRecord> kept;
                for (const auto& r : section.meetings_)
                    if (r.folder != folder) kept.push_back(r);
                section.setMeetings(std::move(kept));
                return;
            }
            ui::Alert failed;
            failed.messageText = kDeleteFailedTitle;
            failed.informativeText = removed.error().message;
            failed.style = ui::Alert::Style::warning;
            failed.buttons = {"好"};
            section.showAlert(std::move(failed));
        });
    };
    showAlert(std::move(alert));
}

std::optional<fs::path> MeetingSection::documentToOpen(const MeetingRecord& record) {
    const fs::path chosen = record.noteURL         ? *record.noteURL
                            : record.transcriptURL ? *record.transcriptURL
                                                   : record.folder;
    std::error_code error;
    const fs::path folder = fs::canonical(record.folder, error);
    if (error) return std::nullopt;
    const fs::path target = fs::canonical(chosen, error);
    if (error || !isWithin(target, folder)) return std::nullopt;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return std::nullopt;
    return target;
}

void MeetingSection::openDocument(const MeetingRecord& record) {
    // Nothing happens for a document that cannot be opened.
    if (auto target = documentToOpen(record)) Workspace::shared().open(*target);
}

}  // namespace sivo
