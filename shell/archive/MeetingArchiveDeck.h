#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/meeting/MeetingRecord.h"
#include "platform/base/Color.h"
#include "platform/graphics/Animation.h"
#include "platform/ui/View.h"
#include "shell/archive/DeckLayout.h"
#include "shell/archive/DeckScroll.h"
#include "shell/archive/MeetingArchiveCommand.h"
#include "shell/archive/MeetingDetailView.h"
#include "shell/chrome/Tunable.h"

namespace sivo {

// The card deck with which the user browses the meeting archive: every meeting a
// card in a slanted stack, six to a page, with a search field, four filter chips, a
// page indicator, an overview of the meeting under the pointer, and the detail page
// of the meeting the user opens. It only shows meetings: every command a card's
// context menu or the detail page emits goes to `onCommand` with its record, and
// the meeting section carries it out.
//
// The owner keeps one deck while the section lives, hands it each new list with
// setMeetings(), tells it when it comes on and leaves the screen, shows body() and
// rebuilds whenever the invalidation fires. Main thread only.
class MeetingArchiveDeck {
public:
    using OnCommand = std::function<void(const MeetingRecord&, MeetingArchiveCommand)>;

    enum class Filter { all, actionItems, processing, failed };
    static constexpr Filter kFilters[] = {Filter::all, Filter::actionItems, Filter::processing, Filter::failed};
    // The chip's text: "全部", "有待办", "处理中", "失败".
    static std::string_view rawValue(Filter filter);
    static std::optional<Filter> filterFromRawValue(std::string_view raw);
    static bool keeps(Filter filter, const MeetingRecord& record);

    struct Metrics {
        Tunable<double> toolbarHeight{"toolbarHeight", 30};
        Tunable<double> toolbarSpacing{"toolbarSpacing", 7};
        Tunable<double> searchWidth{"searchWidth", 166};
        Tunable<double> toolbarFontSize{"toolbarFontSize", 11};
        Tunable<double> filterHPadding{"filterHPadding", 10};
        Tunable<double> detailTopPadding{"detailTopPadding", 44};
        Tunable<double> detailTitleSize{"detailTitleSize", 22};
        Tunable<double> detailMetaSize{"detailMetaSize", 10};
        Tunable<double> detailBodySize{"detailBodySize", 12};
        Tunable<double> detailSectionSpacing{"detailSectionSpacing", 11};
        Tunable<double> detailTextWidth{"detailTextWidth", 420};
        Tunable<double> cardTitleSize{"cardTitleSize", 12.5};
        Tunable<double> cardDateSize{"cardDateSize", 10};
        Tunable<double> cardTopPadding{"cardTopPadding", 11};
        Tunable<double> cardLeadingPadding{"cardLeadingPadding", 14};
        Tunable<double> cardBottomPadding{"cardBottomPadding", 10};
        Tunable<double> cardTrailingPadding{"cardTrailingPadding", 12};
        Tunable<double> cardTitleTrailing{"cardTitleTrailing", 30};
        Tunable<double> cardBadgeSize{"cardBadgeSize", 8.5};
        Tunable<double> cardBadgeSpacing{"cardBadgeSpacing", 5};
        static constexpr double paginatorLiftY = 100;
        static constexpr double paginatorInsetX = 32;
    };

    MeetingArchiveDeck(std::vector<MeetingRecord> meetings, std::string hotkeyLabel, OnCommand onCommand);
    ~MeetingArchiveDeck();
    MeetingArchiveDeck(const MeetingArchiveDeck&) = delete;
    MeetingArchiveDeck& operator=(const MeetingArchiveDeck&) = delete;

    // A new list from the owner: an open meeting that is gone closes; the page is
    // kept (and clamped).
    void setMeetings(std::vector<MeetingRecord> meetings);
    void setHotkeyLabel(std::string label);
    void setOnCommand(OnCommand onCommand) { onCommand_ = std::move(onCommand); }
    const std::vector<MeetingRecord>& meetings() const { return meetings_; }

    // The records of `meetings` that pass the filter and the query (trimmed, matched
    // against the search text ignoring case), in their order.
    static std::vector<MeetingRecord> filtered(const std::vector<MeetingRecord>& meetings, const std::string& query,
                                               Filter filter);
    void updateVisibleMeetings(bool resetPage);

    // The search field's text and the chosen chip; each change returns to page 0.
    void setQuery(std::string query);
    void setFilter(Filter filter);
    const std::string& query() const { return query_; }
    Filter filter() const { return filter_; }
    const std::vector<MeetingRecord>& visibleMeetings() const { return visibleMeetings_; }

    // The pointer over the stack area (deck coordinates), or none.
    void setCursor(std::optional<Point> cursor);
    const std::optional<Point>& cursor() const { return cursor_; }
    DeckScroll& scroll() { return scroll_; }

    // The meeting shown in the detail page, if any.
    const MeetingRecord* selectedMeeting() const;
    void open(const MeetingRecord& record);
    void closeDetail();
    MeetingDetailView* detailView() { return detail_.get(); }

    // The deck came on or left the screen: the pager's monitor lives in between.
    void appear();
    void disappear();

    // The deck in the space it is offered.
    ui::ViewPtr body();
    void setInvalidation(std::function<void()> invalidate) { invalidate_ = std::move(invalidate); }

    // The stack's geometry for a deck area of `size` (the page and pointer as now).
    DeckLayout layout(Size size) const;

    // The parts.
    ui::ViewPtr stackArea(Size size);
    ui::ViewPtr archiveToolbar();
    ui::ViewPtr emptyState();
    ui::ViewPtr noResultsState();
    ui::ViewPtr card(int index, const DeckLayout& layout);
    ui::ViewPtr interactiveCard(const MeetingRecord& record, const DeckLayout& layout, int index, bool focus,
                                bool dark);
    ui::ViewPtr cardBadges(const MeetingRecord& record, double reveal);
    ui::ViewPtr ghostContent();
    ui::ViewPtr paginator(const DeckLayout& layout);
    ui::ViewPtr detailPanel(const MeetingRecord& record, Size size);
    ui::ViewPtr overviewSection(const std::string& title, const std::string& icon,
                                const std::vector<std::string>& items);

    // The overview's status label of a phase ("正在上传…", …); empty for none.
    static std::string statusLabel(MeetingProcessingPhase phase);
    // The card glass of a card: variant and tint by focus and appearance.
    struct CardGlass {
        int variant = 6;
        std::optional<Color> tint;
    };
    static CardGlass cardGlass(bool focus, bool dark);
    // sRGB (18, 76, 254).
    static const Color& brandBlue();
    const Metrics& metrics() const { return metrics_; }

    static constexpr const char* kSearchPlaceholder = "搜索会议";
    static constexpr const char* kNoOverview = "本次会议暂无可预览的纪要。";

private:
    void changed();
    // Runs a change of the deck's state inside an animation: views that move
    // because of it move with that animation.
    void transact(const Animation& animation);
    void emit(const MeetingRecord& record, MeetingArchiveCommand command);
    ui::ViewPtr searchCapsule();
    ui::ViewPtr filterChip(Filter filter);
    ui::ViewPtr detailPage();
    // The stack area or the detail page in a deck area of `size`.
    ui::ViewPtr frameContent(Size size);
    // The deck area's content for a layout pass: the stack made at the last change
    // of the deck is placed again (its animations run on), not made anew each frame.
    ui::ViewPtr contentFor(Size size);

    std::vector<MeetingRecord> meetings_;
    std::string hotkeyLabel_;
    OnCommand onCommand_;
    std::optional<Point> cursor_;
    DeckScroll scroll_;
    std::string query_;
    Filter filter_ = Filter::all;
    std::vector<MeetingRecord> visibleMeetings_;
    std::optional<std::filesystem::path> selectedMeetingID_;
    std::unique_ptr<MeetingDetailView> detail_;
    Metrics metrics_;
    std::function<void()> invalidate_;
    Animation motion_{};
    int motionSerial_ = 0;
    bool inTransaction_ = false;
    // Counts the deck's changes, and the stack made at the last one.
    std::uint64_t generation_ = 0;
    struct Made {
        ui::ViewPtr view;
        Size size;
        std::uint64_t generation = 0;
        Appearance appearance = Appearance::light;
    };
    Made made_;
    std::shared_ptr<MeetingArchiveDeck*> self_;
};

}  // namespace sivo
