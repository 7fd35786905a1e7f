#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/meeting/MarkdownRenderer.h"
#include "core/meeting/MeetingRecord.h"
#include "platform/base/Color.h"
#include "platform/ui/Menu.h"
#include "platform/ui/View.h"
#include "shell/archive/MarkdownText.h"
#include "shell/chrome/Tunable.h"

namespace sivo {

// The full page of one meeting in the archive: a glass card with a header (back,
// title, date · duration · sources, the page tabs, copy and the command menu), a
// divider and one of two pages: the minutes rendered from their Markdown, or the
// transcript read from its file the first time that page is shown (off the main
// thread). The minutes' Markdown is parsed off the main thread too, with a
// placeholder meanwhile; minutes past a size or time budget show as plain text (a
// hostile text can make the parser take minutes). Where there is nothing to show
// a placeholder says why.
//
// The archive deck makes one view per opened meeting and keeps it while it is open:
// it passes the meeting's record, what the back button does and the items of the
// command menu (made from the record each time the menu opens), shows body() in
// place of the deck, and hands newer records of the same meeting to update().
// Main thread only.
class MeetingDetailView {
public:
    enum class Page { minutes, transcript };
    // The tab's label: "纪要" or "逐字稿".
    static std::string_view rawValue(Page page);

    struct TranscriptState {
        enum class Kind { loading, loaded, failed };
        Kind kind = Kind::loading;
        std::string text;  // when loaded
        bool operator==(const TranscriptState&) const = default;
    };

    // How the minutes stand: parsed on a worker, then shown set, or shown as the
    // plain text when they are too long for the parser or it took too long.
    enum class MinutesState { none, rendering, rendered, plain };
    // Minutes longer than this are shown as plain text without parsing, and so are
    // minutes whose parse takes longer than this many seconds. Real minutes are a
    // few kilobytes and parse in milliseconds.
    static constexpr std::size_t kMinutesParseBytes = MarkdownRenderer::kParseByteBudget;
    static constexpr double kMinutesParseSeconds = 2.0;

    using CommandItems = std::function<std::vector<ui::MenuItem>(const MeetingRecord&)>;
    // Reads a transcript file: its text, or nothing when it is missing, unreadable,
    // not a regular file or not UTF-8. Runs on a worker thread.
    using TranscriptReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

    struct Metrics {
        Tunable<double> panelCorner{"panelCorner", 20};
        Tunable<double> headerHPadding{"headerHPadding", 16};
        Tunable<double> headerVPadding{"headerVPadding", 12};
        Tunable<double> backDiameter{"backDiameter", 28};
        Tunable<double> titleSize{"titleSize", 17};
        Tunable<double> metaSize{"metaSize", 10};
        Tunable<double> tabHeight{"tabHeight", 27};
        Tunable<double> tabFontSize{"tabFontSize", 11};
        Tunable<double> bodyPadding{"bodyPadding", 20};
        Tunable<double> sectionSpacing{"sectionSpacing", 20};
        Tunable<double> sectionTitleSize{"sectionTitleSize", 13};
        Tunable<double> bodySize{"bodySize", 12};
    };

    MeetingDetailView(MeetingRecord record, std::function<void()> onClose, CommandItems commandItems);
    ~MeetingDetailView();
    MeetingDetailView(const MeetingDetailView&) = delete;
    MeetingDetailView& operator=(const MeetingDetailView&) = delete;

    // A newer record of the same meeting: the header, the minutes and the menu show
    // it; the page and a transcript already read stay. (A record of another folder
    // starts the view afresh.)
    void update(MeetingRecord record);
    const MeetingRecord& record() const { return record_; }

    // The card, filling the space it is offered.
    ui::ViewPtr body();
    // Called whenever the state changed and the view must be built again.
    void setInvalidation(std::function<void()> invalidate) { invalidate_ = std::move(invalidate); }

    // The view's parts.
    ui::ViewPtr header();
    ui::ViewPtr pageSwitcher();
    ui::ViewPtr actionMenu();
    ui::ViewPtr minutesPage();
    ui::ViewPtr transcriptPage();
    ui::ViewPtr unavailableState(const std::string& icon, const std::string& title, const std::string& detail);
    ui::ViewPtr markdownText(const std::string& text);
    // Where a rich text's clicked links go: the view's opener, nothing once it is gone.
    std::function<void(const std::string&)> linkOpener() const;

    static std::string processingLabel(MeetingProcessingPhase phase);
    // The current page's text onto the general pasteboard: the whole minutes
    // Markdown, or the transcript once read; nothing while reading, after a failed
    // read, without minutes or when the text is empty.
    void copyCurrentPage();
    // A press on a page's tab.
    void selectPage(Page page);

    Page page() const { return page_; }
    MinutesState minutesState() const { return minutesState_; }
    const TranscriptState& transcriptState() const { return transcriptState_; }
    // Reads started so far (each showing of the loading page starts one).
    int transcriptReadsStarted() const { return readsStarted_; }

    // Where links go (the workspace's browser by default) and how transcripts are
    // read (the file by default); tests hold reads open.
    void setOpenLink(std::function<void(const std::string&)> openLink);
    void setTranscriptReader(TranscriptReader reader) { reader_ = std::move(reader); }
    static std::optional<std::string> readTranscriptFile(const std::filesystem::path& file);

    // Made once on first use: sRGB (18, 76, 254).
    static const Color& brandBlue();
    static MarkdownText::Style markdownStyle();
    const Metrics& metrics() const { return metrics_; }

    static constexpr const char* kBackHelp = "返回会议档案";
    static constexpr const char* kCopyHelp = "复制当前页";
    static constexpr const char* kMenuHelp = "更多操作";

private:
    struct Alive;
    void changed();
    void loadTranscript();
    void transcriptArrived(const std::filesystem::path& file, std::optional<std::string> text);
    void renderMinutes();
    void minutesArrived(int ticket, std::vector<RichText> texts);
    void startFresh();
    ui::ViewPtr circleButton(const std::string& symbol, double size, FontWeight weight);
    ui::ViewPtr cardChrome(ui::ViewPtr content);
    // Wraps a callback so that it does nothing once this view is gone.
    std::function<void()> guarded(std::function<void(MeetingDetailView&)> action);

    MeetingRecord record_;
    std::function<void()> onClose_;
    CommandItems commandItems_;
    Metrics metrics_;
    Page page_ = Page::minutes;
    TranscriptState transcriptState_;
    int readsStarted_ = 0;
    int pageChanges_ = 0;
    std::function<void()> invalidate_;
    std::function<void(const std::string&)> openLink_;
    TranscriptReader reader_;
    std::shared_ptr<Alive> alive_;
    // Built once per record (the minutes) or per text (the transcript), so that a
    // rebuild of the window does not lay out long texts again.
    ui::ViewPtr minutesContent_;
    // The minutes set by the worker, for the Markdown they were set from: the
    // preamble and each section's body in order, or the whole text.
    MinutesState minutesState_ = MinutesState::none;
    int minutesTicket_ = 0;
    std::string renderedMarkdown_;
    std::shared_ptr<const std::vector<RichText>> renderedMinutes_;
    ui::ViewPtr transcriptContent_;
};

}  // namespace sivo
