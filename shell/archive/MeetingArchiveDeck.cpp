#include "shell/archive/MeetingArchiveDeck.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/meeting/MeetingArchiveDateFormat.h"
#include "platform/base/Text.h"
#include "platform/ui/ViewKit.h"
#include "platform/ui/WindowServer.h"
#include "shell/archive/MarkdownText.h"
#include "shell/chrome/GlassChrome.h"

namespace sivo {

namespace {

using ShapeSpec = ui::ShapeSpec;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kCardCorner = 15;

ui::FrameSpec fill(ui::Alignment alignment) {
    ui::FrameSpec f;
    f.maxWidth = kInfinity;
    f.maxHeight = kInfinity;
    f.alignment = alignment;
    return f;
}

ui::Alignment bottomTrailing() { return {ui::HAlign::trailing, ui::VAlign::bottom}; }

Animation cursorAnimation() { return Animation::springResponse(0.32, 0.74); }

// A shape stroked inside its frame.
ui::ViewPtr strokedInside(ui::ShapeSpec shape, Color color, double lineWidth) {
    return ui::canvas([shape, color, lineWidth](Canvas& canvas, Size size) {
        const double h = lineWidth / 2;
        ShapeSpec inset = shape;
        if (inset.kind == ui::ShapeKind::roundedRectangle) inset.cornerRadius = std::max(0.0, inset.cornerRadius - h);
        canvas.stroke(inset.path(Rect(h, h, size.width - lineWidth, size.height - lineWidth)), color, lineWidth);
    });
}

// A card's place drawn where its slide ends once the slide is closer to that than
// anyone can see: the position's spring runs on (a notch in the tail goes on from
// where the card really is, with its speed), but the tail's last quarter second,
// each frame moving the cards by a sliver of a pixel, no longer draws them again.
class RestingTailView final : public ui::ModifierView {
public:
    // Within this of its target on an axis, a card is drawn at the target: a
    // sixteenth of a pixel at 2×, where the spring's tail lingers for 0.25 s.
    static constexpr double kWithin = 1.0 / 32;

    RestingTailView(std::shared_ptr<ui::PositionView> position, Point target)
        : ModifierView(position), position_(std::move(position)), target_(target) {}
    const char* kind() const override { return "restingTail"; }
    void place(const Rect& frame, ui::LayoutPass& pass) override {
        ModifierView::place(frame, pass);
        const Point at = position_->currentPosition();
        const Point drawn{std::abs(at.x - target_.x) <= kWithin ? target_.x : at.x,
                          std::abs(at.y - target_.y) <= kWithin ? target_.y : at.y};
        if (drawn == at) return;
        // Placed as the position places it, so a card at rest lands on the very same
        // numbers in every frame of the tail (the frames' marks then match).
        const ui::ViewPtr& card = position_->children().front();
        const Size size = card->frame().size;
        card->place(Rect(frame.minX() + drawn.x - size.width / 2, frame.minY() + drawn.y - size.height / 2,
                         size.width, size.height),
                    pass);
    }

private:
    std::shared_ptr<ui::PositionView> position_;
    Point target_;
};

// The localised, case-insensitive containment of the search.
bool containsIgnoringCase(const std::string& haystack, const std::string& needle) {
    return text::lowercased(haystack).find(text::lowercased(needle)) != std::string::npos;
}

// A minutes item set as the detail view sets its Markdown: emphasis, code and links
// drawn, not their marks; a task's box as its check mark. One paragraph, so the
// item wraps beside its bullet.
RichText overviewItem(const std::string& item, const MarkdownText::Style& style) {
    const bool task = item.starts_with("[ ] ") || item.starts_with("[x] ") || item.starts_with("[X] ");
    const RichText set = MarkdownText::render(task ? "- " + item : item, style);
    RichParagraph one;
    one.style.font = style.body;
    one.style.color = style.color;
    for (const auto& paragraph : set.paragraphs) {
        if (!one.runs.empty()) one.runs.push_back({" ", one.style});
        if (task && !paragraph.marker.empty()) one.runs.push_back({paragraph.marker + " ", paragraph.style});
        one.runs.insert(one.runs.end(), paragraph.runs.begin(), paragraph.runs.end());
    }
    return RichText{{std::move(one)}};
}

}  // namespace

std::string_view MeetingArchiveDeck::rawValue(Filter filter) {
    switch (filter) {
        case Filter::all: return "全部";
        case Filter::actionItems: return "有待办";
        case Filter::processing: return "处理中";
        case Filter::failed: return "失败";
    }
    return {};
}

std::optional<MeetingArchiveDeck::Filter> MeetingArchiveDeck::filterFromRawValue(std::string_view raw) {
    for (Filter f : kFilters)
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

bool MeetingArchiveDeck::keeps(Filter filter, const MeetingRecord& record) {
    using Phase = MeetingProcessingPhase;
    switch (filter) {
        case Filter::all: return true;
        case Filter::actionItems: return record.minutes && record.minutes->hasActionItems();
        case Filter::processing:
            return record.processingPhase && *record.processingPhase != Phase::completed && !record.isFailed();
        case Filter::failed: return record.isFailed();
    }
    return false;
}

const Color& MeetingArchiveDeck::brandBlue() {
    static const Color color = Color::srgb(18 / 255.0, 76 / 255.0, 254 / 255.0, 1);
    return color;
}

MeetingArchiveDeck::CardGlass MeetingArchiveDeck::cardGlass(bool focus, bool dark) {
    if (focus)
        return dark ? CardGlass{7, Color::srgb(111 / 255.0, 168 / 255.0, 1.0, 0.3)} : CardGlass{11, std::nullopt};
    return dark ? CardGlass{6, Color::srgb(111 / 255.0, 168 / 255.0, 1.0, 0.01)}
                : CardGlass{6, Color::srgb(193 / 255.0, 227 / 255.0, 1.0, 0.6)};
}

std::string MeetingArchiveDeck::statusLabel(MeetingProcessingPhase phase) {
    using Phase = MeetingProcessingPhase;
    switch (phase) {
        case Phase::preparingAudio: return "正在处理录音…";
        case Phase::waitingForLogin: return "等待登录";
        case Phase::creatingJob:
        case Phase::uploading: return "正在上传…";
        case Phase::transcribing: return "正在识别发言人…";
        case Phase::mergingTranscript: return "正在整理逐字稿…";
        case Phase::summarizing:
        case Phase::publishing: return "正在生成纪要…";
        case Phase::waitingForCredit: return "余额不足";
        case Phase::failedRetryable:
        case Phase::failedTerminal: return "处理失败，录音已保存";
        case Phase::completed: return "";
    }
    return "";
}

MeetingArchiveDeck::MeetingArchiveDeck(std::vector<MeetingRecord> meetings, std::string hotkeyLabel,
                                       OnCommand onCommand)
    : meetings_(std::move(meetings)),
      hotkeyLabel_(std::move(hotkeyLabel)),
      onCommand_(std::move(onCommand)),
      visibleMeetings_(meetings_),
      self_(std::make_shared<MeetingArchiveDeck*>(this)) {
    std::weak_ptr<MeetingArchiveDeck*> weak = self_;
    scroll_.onPageChange = [weak](const Animation& animation) {
        auto self = weak.lock();
        if (!self || !*self) return;
        if ((*self)->inTransaction_) return;
        (*self)->transact(animation);
    };
}

MeetingArchiveDeck::~MeetingArchiveDeck() {
    *self_ = nullptr;
    scroll_.onPageChange = nullptr;
}

void MeetingArchiveDeck::changed() {
    ++generation_;
    if (invalidate_) invalidate_();
}

void MeetingArchiveDeck::transact(const Animation& animation) {
    motion_ = animation;
    ++motionSerial_;
    changed();
}

void MeetingArchiveDeck::emit(const MeetingRecord& record, MeetingArchiveCommand command) {
    if (onCommand_) onCommand_(record, command);
}

std::vector<MeetingRecord> MeetingArchiveDeck::filtered(const std::vector<MeetingRecord>& meetings,
                                                        const std::string& query, Filter filter) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(query);
    std::vector<MeetingRecord> out;
    for (const auto& record : meetings) {
        if (!keeps(filter, record)) continue;
        if (trimmed.empty() || containsIgnoringCase(record.searchIndex, trimmed)) out.push_back(record);
    }
    return out;
}

void MeetingArchiveDeck::updateVisibleMeetings(bool resetPage) {
    visibleMeetings_ = filtered(meetings_, query_, filter_);
    ++generation_;
    // The focus returns to the page's first card until the pointer moves again.
    cursor_.reset();
    const bool was = std::exchange(inTransaction_, true);
    if (resetPage) scroll_.setPage(0, motion_);
    scroll_.count = static_cast<int>(visibleMeetings_.size());
    scroll_.clamp();
    inTransaction_ = was;
}

void MeetingArchiveDeck::setMeetings(std::vector<MeetingRecord> meetings) {
    meetings_ = std::move(meetings);
    if (selectedMeetingID_) {
        const auto it = std::find_if(meetings_.begin(), meetings_.end(),
                                     [&](const MeetingRecord& r) { return r.folder == *selectedMeetingID_; });
        if (it == meetings_.end()) {
            // The open meeting is gone: its page closes at once.
            selectedMeetingID_.reset();
            detail_.reset();
        } else if (detail_) {
            detail_->update(*it);
        }
    }
    motion_ = Animation::none();
    ++motionSerial_;
    updateVisibleMeetings(false);
    changed();
}

void MeetingArchiveDeck::setHotkeyLabel(std::string label) {
    if (label == hotkeyLabel_) return;
    hotkeyLabel_ = std::move(label);
    changed();
}

void MeetingArchiveDeck::setQuery(std::string query) {
    if (query == query_) return;
    query_ = std::move(query);
    motion_ = Animation::none();
    ++motionSerial_;
    updateVisibleMeetings(true);
    changed();
}

void MeetingArchiveDeck::setFilter(Filter filter) {
    if (filter == filter_) return;
    filter_ = filter;
    motion_ = Animation::easeOut(0.18);
    ++motionSerial_;
    updateVisibleMeetings(true);
    changed();
}

void MeetingArchiveDeck::setCursor(std::optional<Point> cursor) {
    if (cursor == cursor_ && scroll_.hovering == cursor.has_value()) return;
    scroll_.hovering = cursor.has_value();
    if (cursor == cursor_) return;
    cursor_ = cursor;
    transact(cursorAnimation());
}

const MeetingRecord* MeetingArchiveDeck::selectedMeeting() const {
    if (!selectedMeetingID_) return nullptr;
    for (const auto& r : meetings_)
        if (r.folder == *selectedMeetingID_) return &r;
    return nullptr;
}

void MeetingArchiveDeck::open(const MeetingRecord& record) {
    selectedMeetingID_ = record.folder;
    // The stack leaves the screen under a resting pointer, whose leaving is never
    // reported: without this the pager would keep taking the wheel from the
    // detail page's scrolling.
    scroll_.hovering = false;
    cursor_.reset();
    std::weak_ptr<MeetingArchiveDeck*> weak = self_;
    auto onClose = [weak] {
        auto self = weak.lock();
        if (self && *self) (*self)->closeDetail();
    };
    auto items = [weak](const MeetingRecord& shown) {
        return MeetingArchiveCommandItems::items(shown, [weak, shown](MeetingArchiveCommand command) {
            auto self = weak.lock();
            if (self && *self) (*self)->emit(shown, command);
        });
    };
    detail_ = std::make_unique<MeetingDetailView>(record, onClose, items);
    detail_->setInvalidation([weak] {
        auto self = weak.lock();
        if (self && *self) (*self)->changed();
    });
    transact(hudBounce());
}

void MeetingArchiveDeck::closeDetail() {
    if (!selectedMeetingID_) return;
    selectedMeetingID_.reset();
    // The page goes after this turn of the loop: its own callback may be running.
    if (detail_) MainLoop::main().post([gone = std::shared_ptr<MeetingDetailView>(std::move(detail_))] {});
    transact(hudBounce());
}

void MeetingArchiveDeck::appear() {
    scroll_.count = static_cast<int>(visibleMeetings_.size());
    const bool was = std::exchange(inTransaction_, true);
    scroll_.clamp();
    inTransaction_ = was;
    scroll_.start();
    changed();
}

void MeetingArchiveDeck::disappear() {
    scroll_.stop();
    // The stack's tracking is not told when it leaves the tree under the pointer:
    // back on screen, the wheel is the pager's only once the pointer moves over it.
    scroll_.hovering = false;
    cursor_.reset();
    ++generation_;
}

DeckLayout MeetingArchiveDeck::layout(Size size) const {
    DeckLayout l;
    l.size = size;
    l.count = static_cast<int>(visibleMeetings_.size());
    l.cursor = cursor_;
    l.windowStart = scroll_.page * DeckLayout::kPageSize;
    return l;
}

ui::ViewPtr MeetingArchiveDeck::body() {
    std::weak_ptr<MeetingArchiveDeck*> weak = self_;
    auto binder = std::make_shared<ui::HostWindowBinder>([weak](ui::HostingView& host) {
        auto self = weak.lock();
        if (self && *self) (*self)->scroll_.setHostWindow(host);
    });
    auto reader = ui::geometryReader([weak](Size size) -> ui::ViewPtr {
        auto self = weak.lock();
        if (!self || !*self) return nullptr;
        return (*self)->contentFor(size);
    });
    return ui::background(reader, binder);
}

ui::ViewPtr MeetingArchiveDeck::contentFor(Size size) {
    // The detail page answers its own scrolling and loading: made every pass.
    if (selectedMeeting() && detail_) {
        made_ = {};
        return frameContent(size);
    }
    const Appearance look = WindowServer::shared().appearance();
    if (made_.view && made_.generation == generation_ && made_.size == size && made_.appearance == look)
        return made_.view;
    made_ = {frameContent(size), size, generation_, look};
    return made_.view;
}

ui::ViewPtr MeetingArchiveDeck::frameContent(Size size) {
    std::vector<ui::ViewPtr> layers;
    if (selectedMeeting() && detail_) {
        layers.push_back(ui::transition(ui::frame(detailPage(), ui::FrameSpec::fixed(size.width, size.height)),
                                        ui::Transition{0.97, 0}, "detail"));
    } else {
        layers.push_back(ui::transition(stackArea(size), ui::Transition{0.985, 0}, "stack"));
    }
    return ui::frame(ui::transitionStack(std::move(layers), ui::Alignment::topLeading(), motion_),
                     ui::FrameSpec::fixed(size.width, size.height));
}

ui::ViewPtr MeetingArchiveDeck::detailPage() { return detail_->body(); }

ui::ViewPtr MeetingArchiveDeck::stackArea(Size size) {
    std::vector<ui::ViewPtr> layers;
    if (meetings_.empty()) {
        layers.push_back(ui::frame(emptyState(), ui::FrameSpec::fixed(size.width, size.height)));
    } else {
        // Named, so the search field keeps its place (and the keyboard focus) whatever
        // the rest of the stack shows.
        layers.push_back(ui::id(ui::zIndex(archiveToolbar(), 6000), "toolbar"));
        if (visibleMeetings_.empty()) {
            layers.push_back(ui::frame(ui::padding(noResultsState(), EdgeInsets{metrics_.detailTopPadding, 0, 0, 0}),
                                       ui::FrameSpec::fixed(size.width, size.height)));
        } else {
            const DeckLayout l = layout(size);
            layers.push_back(detailPanel(visibleMeetings_[static_cast<std::size_t>(l.overviewIndex())], size));
            for (int i : l.visibleIndices()) layers.push_back(card(i, l));
            if (scroll_.pageCount() >= 2) layers.push_back(ui::zIndex(paginator(l), 5000));
        }
    }
    auto area = ui::frame(ui::transitionStack(std::move(layers), ui::Alignment::topLeading(), motion_),
                          ui::FrameSpec::fixed(size.width, size.height, ui::Alignment::topLeading()));
    std::weak_ptr<MeetingArchiveDeck*> weak = self_;
    return ui::onContinuousHover(area, [weak](std::optional<Point> p) {
        auto self = weak.lock();
        if (self && *self) (*self)->setCursor(p);
    });
}

ui::ViewPtr MeetingArchiveDeck::searchCapsule() {
    const double size = metrics_.toolbarFontSize;
    std::vector<ui::ViewPtr> row{ui::symbol("magnifyingglass", size, FontWeight::medium, Color::tertiary())};
    std::weak_ptr<MeetingArchiveDeck*> weak = self_;
    // Every edit of the field is the new query.
    row.push_back(ui::frame(ui::textField(
                                query_, kSearchPlaceholder,
                                [weak](const std::string& text) {
                                    auto self = weak.lock();
                                    if (self && *self) (*self)->setQuery(text);
                                },
                                ui::TextFieldStyle::plain, Font::system(size)),
                            ui::FrameSpec{std::nullopt, std::nullopt, std::nullopt, std::nullopt, kInfinity,
                                          std::nullopt, ui::Alignment::leading()}));
    if (!query_.empty()) {
        row.push_back(ui::onTap(ui::symbol("xmark.circle.fill", size, FontWeight::regular, Color::tertiary()), [weak] {
            auto self = weak.lock();
            if (self && *self) (*self)->setQuery("");
        }));
    }
    auto capsule =
        ui::frame(ui::padding(ui::hstack(std::move(row), ui::VAlign::center, 6), EdgeInsets::symmetric(10, 0)),
                  ui::FrameSpec::fixed(metrics_.searchWidth, metrics_.toolbarHeight));
    GlassCapsuleBackdrop glass;
    glass.variant = 6;
    return ui::overlay(ui::background(capsule, glass.makeView()),
                       strokedInside(ShapeSpec::capsule(), Color::primary().opacity(0.09), 1));
}

ui::ViewPtr MeetingArchiveDeck::filterChip(Filter filter) {
    const bool current = filter == filter_;
    auto label = ui::frame(
        ui::padding(ui::text(std::string(rawValue(filter)), Font::system(metrics_.toolbarFontSize, FontWeight::medium),
                             current ? Color::white(1) : Color::secondary()),
                    EdgeInsets::symmetric(metrics_.filterHPadding, 0)),
        ui::FrameSpec::fixed(std::nullopt, metrics_.toolbarHeight));
    auto chip = ui::overlay(
        ui::background(label, ui::shape(ShapeSpec::capsule(), current ? brandBlue() : Color::primary().opacity(0.055))),
        strokedInside(ShapeSpec::capsule(), Color::primary().opacity(0.08), 1));
    std::weak_ptr<MeetingArchiveDeck*> weak = self_;
    return ui::onTap(
        chip,
        [weak, filter] {
            auto self = weak.lock();
            if (self && *self) (*self)->setFilter(filter);
        },
        ShapeSpec::capsule());
}

ui::ViewPtr MeetingArchiveDeck::archiveToolbar() {
    std::vector<ui::ViewPtr> items{searchCapsule()};
    for (Filter f : kFilters) items.push_back(filterChip(f));
    return ui::hstack(std::move(items), ui::VAlign::center, metrics_.toolbarSpacing);
}

ui::ViewPtr MeetingArchiveDeck::emptyState() {
    ui::FrameSpec narrow;
    narrow.maxWidth = 320;
    return ui::vstack({ui::symbol("person.2.wave.2", 40, FontWeight::regular, Color::tertiary()),
                       ui::text("还没有会议记录", Font::system(15, FontWeight::medium), Color::secondary()),
                       ui::frame(ui::text("按 " + hotkeyLabel_ +
                                              " 或从输入法菜单开始录制；录完自动生成纪要，会议档案会在这里堆成一叠。",
                                          Font::system(10), Color::tertiary(), ui::TextStyle{true, 0, 0, false, true}),
                                 narrow)},
                      ui::HAlign::center, 12);
}

ui::ViewPtr MeetingArchiveDeck::noResultsState() {
    std::weak_ptr<MeetingArchiveDeck*> weak = self_;
    auto clear = ui::onTap(ui::text("清除搜索与筛选", Font::system(12), Color::accent()), [weak] {
        auto self = weak.lock();
        if (!self || !*self) return;
        MeetingArchiveDeck& deck = **self;
        // Both at once, without animation; the page returns to 0.
        deck.query_.clear();
        deck.filter_ = Filter::all;
        deck.motion_ = Animation::none();
        ++deck.motionSerial_;
        deck.updateVisibleMeetings(true);
        deck.changed();
    });
    return ui::vstack({ui::symbol("line.3.horizontal.decrease.circle", 30, FontWeight::regular, Color::tertiary()),
                       ui::text("没有符合条件的会议", Font::system(14, FontWeight::medium), Color::secondary()), clear},
                      ui::HAlign::center, 9);
}

ui::ViewPtr MeetingArchiveDeck::ghostContent() {
    const ShapeSpec shape = ShapeSpec::rounded(kCardCorner);
    return ui::frame(ui::overlay(ui::shape(shape, Color::srgb(0.5, 0.5, 0.5, 0.16)),
                                 strokedInside(shape, Color::primary().opacity(0.22), 1)),
                     ui::FrameSpec::fixed(DeckLayout::kCardSize.width, DeckLayout::kCardSize.height));
}

ui::ViewPtr MeetingArchiveDeck::cardBadges(const MeetingRecord& record, double reveal) {
    const Font font = Font::system(metrics_.cardBadgeSize, FontWeight::semibold);
    const Color ink = Color::black(0.5);
    std::vector<ui::ViewPtr> row;
    if (record.minutes && record.minutes->hasActionItems())
        row.push_back(ui::hstack({ui::symbol("checklist", metrics_.cardBadgeSize, FontWeight::semibold, ink),
                                  ui::text(std::to_string(record.minutes->actionItems().size()), font, ink)},
                                 ui::VAlign::center, 2));
    const bool processing = record.processingPhase && *record.processingPhase != MeetingProcessingPhase::completed;
    if (record.isFailed() || processing) {
        const Color dot = record.isFailed() ? Color::srgb(1, 0.231, 0.188) : brandBlue();
        row.push_back(ui::frame(ui::shape({ui::ShapeKind::circle, 0}, dot),
                                ui::FrameSpec::fixed(metrics_.cardBadgeSize, metrics_.cardBadgeSize)));
    }
    return ui::opacity(ui::hstack(std::move(row), ui::VAlign::center, metrics_.cardBadgeSpacing),
                       ui::Animated{0.45 + 0.55 * reveal, motion_, double(motionSerial_)});
}

ui::ViewPtr MeetingArchiveDeck::interactiveCard(const MeetingRecord& record, const DeckLayout& layout, int index,
                                                bool focus, bool dark) {
    const double r = layout.reveal(index);
    const ShapeSpec shape = ShapeSpec::rounded(kCardCorner);
    const Size card = DeckLayout::kCardSize;
    auto animated = [this](double v) { return ui::Animated{v, motion_, double(motionSerial_)}; };

    const CardGlass look = cardGlass(focus, dark);
    GlassCardBackdrop backdrop;
    backdrop.variant = look.variant;
    backdrop.tint = look.tint;
    backdrop.cornerRadius = kCardCorner;
    // The glass fills the card itself: a clear shape under it would be one more pass
    // over the card's outline for no pixels. Its shadow falls only inside it (the
    // card casts its own), which spares every other pass of the glass a clip.
    auto glass = backdrop.makeView();
    glass->setShadowInside(true);
    // The card's border runs where the glass's light edge does: one stroke for both.
    glass->setOutline(Color::primary().opacity(0.1));

    ui::FrameSpec wide;
    wide.maxWidth = kInfinity;
    wide.alignment = ui::Alignment::leading();
    auto title = ui::opacity(
        ui::padding(ui::frame(ui::text(record.title, Font::system(metrics_.cardTitleSize, FontWeight::semibold),
                                       brandBlue(), ui::TextStyle{true, 2}),
                              wide),
                    EdgeInsets{0, 0, 0, metrics_.cardTitleTrailing}),
        animated(r));
    auto date = ui::opacity(ui::text(MeetingArchiveDateFormat::compact(record.startedAt),
                                     Font::system(metrics_.cardDateSize, FontWeight::medium), Color::black(0.55)),
                            animated(0.35 + 0.65 * r));
    // A card that comes to show another meeting cross-fades its texts.
    auto crossFade = [this](ui::ViewPtr view, const std::string& content, ui::Alignment alignment) {
        return ui::transitionStack({ui::transition(std::move(view), ui::Transition::opacityOnly(), content)}, alignment,
                                   motion_);
    };
    title = crossFade(title, "title:" + record.title, ui::Alignment::topLeading());
    date = crossFade(date, "date:" + MeetingArchiveDateFormat::compact(record.startedAt), ui::Alignment::leading());
    auto textColumn = ui::padding(ui::vstack({title, ui::spacer(0), date}, ui::HAlign::leading, 5),
                                  EdgeInsets{metrics_.cardTopPadding, metrics_.cardLeadingPadding,
                                             metrics_.cardBottomPadding, metrics_.cardTrailingPadding});
    auto badges = ui::frame(
        ui::padding(cardBadges(record, r), EdgeInsets{metrics_.cardTopPadding, 0, 0, metrics_.cardTrailingPadding}),
        fill({ui::HAlign::trailing, ui::VAlign::top}));
    auto stack = ui::frame(ui::zstack({glass, ui::frame(textColumn, fill(ui::Alignment::topLeading())), badges}),
                           ui::FrameSpec::fixed(card.width, card.height));
    auto shadow = ui::canvas([r](Canvas& canvas, Size size) {
        canvas.drawShadow(Path::roundedRect(Rect(0, 0, size.width, size.height), kCardCorner),
                          Color::black(0.16 + 0.14 * r), 6 + 10 * r, {-1, 3 + 4 * r});
    });
    std::weak_ptr<MeetingArchiveDeck*> weak = self_;
    auto opened = ui::onTap(
        ui::background(stack, shadow),
        [weak, record] {
            auto self = weak.lock();
            if (self && *self) (*self)->open(record);
        },
        shape);
    return ui::contextMenu(opened, [weak, record] {
        auto self = weak.lock();
        if (!self || !*self) return std::vector<ui::MenuItem>{};
        std::weak_ptr<MeetingArchiveDeck*> inner = weak;
        return MeetingArchiveCommandItems::items(record, [inner, record](MeetingArchiveCommand command) {
            auto deck = inner.lock();
            if (deck && *deck) (*deck)->emit(record, command);
        });
    });
}

ui::ViewPtr MeetingArchiveDeck::card(int index, const DeckLayout& l) {
    const bool real = l.isRealCard(index);
    const bool dark = WindowServer::shared().appearance() == Appearance::dark;
    ui::ViewPtr content = real ? interactiveCard(visibleMeetings_[static_cast<std::size_t>(index)], l, index,
                                                 index == l.focusIndex(), dark)
                               : ghostContent();
    auto animated = [this](double v) { return ui::Animated{v, motion_, double(motionSerial_)}; };
    const Point c = l.center(index);
    auto placed = std::make_shared<RestingTailView>(
        std::make_shared<ui::PositionView>(
            ui::opacity(ui::transformEffect(ui::scaleEffect(content, animated(l.scale(index))), l.shear()),
                        animated(l.contextFade(index))),
            animated(c.x), animated(c.y)),
        c);
    const std::string identity = "card-" + std::to_string(index);
    return ui::id(ui::zIndex(ui::transition(ui::allowsHitTesting(placed, real), ui::Transition{1, 0}, identity), index),
                  identity);
}

ui::ViewPtr MeetingArchiveDeck::paginator(const DeckLayout& l) {
    const int pages = scroll_.pageCount();
    ui::ViewPtr indicator;
    if (pages <= 12) {
        std::vector<ui::ViewPtr> dots;
        std::weak_ptr<MeetingArchiveDeck*> weak = self_;
        for (int i = 0; i < pages; ++i) {
            auto dot = ui::frame(
                ui::shape({ui::ShapeKind::circle, 0}, i == scroll_.page ? brandBlue() : Color::primary().opacity(0.22)),
                ui::FrameSpec::fixed(6, 6));
            dots.push_back(ui::onTap(dot,
                                     [weak, i] {
                                         auto self = weak.lock();
                                         if (self && *self) (*self)->scroll_.setPage(i, DeckScroll::dotAnimation());
                                     },
                                     {ui::ShapeKind::circle, 0}));
        }
        indicator = ui::vstack(std::move(dots), ui::HAlign::center, 6);
    } else {
        // Three lines of their own width, centred on each other: a text that wraps
        // would take the whole deck's width and stand over the cards.
        const Font font{{"monospace"}, 11, FontWeight::medium, true};
        std::vector<ui::ViewPtr> lines;
        for (const std::string& line : {std::to_string(scroll_.page + 1), std::string("/"), std::to_string(pages)})
            lines.push_back(ui::text(line, font, Color::secondary()));
        indicator = ui::allowsHitTesting(ui::vstack(std::move(lines), ui::HAlign::center, 0), false);
    }
    auto padded = ui::padding(indicator, EdgeInsets{0, 0, l.paginatorBottomPadding(Metrics::paginatorLiftY),
                                                    l.paginatorTrailingPadding(Metrics::paginatorInsetX)});
    return ui::frame(padded, ui::FrameSpec::fixed(l.size.width, l.size.height, bottomTrailing()));
}

ui::ViewPtr MeetingArchiveDeck::overviewSection(const std::string& title, const std::string& icon,
                                                const std::vector<std::string>& items) {
    const Font label = Font::system(metrics_.detailMetaSize, FontWeight::semibold);
    std::vector<ui::ViewPtr> rows{
        ui::hstack({ui::symbol(icon, metrics_.detailMetaSize, FontWeight::semibold, brandBlue()),
                    ui::text(title, label, brandBlue())},
                   ui::VAlign::center, 4)};
    MarkdownText::Style style;
    style.body = Font::system(metrics_.detailBodySize);
    style.code = Font{{"monospace"}, metrics_.detailBodySize, FontWeight::regular, false};
    style.color = Color::secondary();
    style.linkColor = brandBlue();
    style.lineSpacing = 0;
    for (const auto& item : items) {
        auto bullet =
            ui::frame(ui::shape({ui::ShapeKind::circle, 0}, brandBlue().opacity(0.72)), ui::FrameSpec::fixed(4, 4));
        // Kept as an image while it stays the same: the cards move every frame.
        auto text = ui::retainedLayer(ui::richText(overviewItem(item, style), false));
        rows.push_back(ui::hstack({bullet, text}, ui::VAlign::firstTextBaseline, 6));
    }
    return ui::vstack(std::move(rows), ui::HAlign::leading, 5);
}

ui::ViewPtr MeetingArchiveDeck::detailPanel(const MeetingRecord& record, Size size) {
    std::vector<std::string> conclusions, actions;
    std::size_t total = 0;
    if (record.minutes) {
        const auto& c = record.minutes->conclusionItems();
        const auto& a = record.minutes->actionItems();
        conclusions.assign(c.begin(), c.begin() + static_cast<long>(std::min<std::size_t>(2, c.size())));
        actions.assign(a.begin(), a.begin() + static_cast<long>(std::min<std::size_t>(2, a.size())));
        total = a.size();
    }
    const Font meta = Font::system(metrics_.detailMetaSize);
    auto dot = [&] { return ui::text("·", meta, Color::tertiary()); };
    std::vector<ui::ViewPtr> metaRow{
        ui::text(MeetingArchiveDateFormat::full(record.startedAt), meta, Color::secondary())};
    if (record.duration) {
        metaRow.push_back(dot());
        metaRow.push_back(ui::text(*record.duration, meta, Color::secondary()));
    }
    metaRow.push_back(dot());
    metaRow.push_back(ui::text(std::string(title(record.captureSelection)), meta, Color::secondary()));
    if (record.processingPhase && *record.processingPhase != MeetingProcessingPhase::completed) {
        metaRow.push_back(dot());
        metaRow.push_back(ui::text(statusLabel(*record.processingPhase), meta,
                                   record.isFailed() ? Color::srgb(1, 0.231, 0.188) : Color::secondary()));
    }
    std::vector<ui::ViewPtr> blocks{
        ui::vstack({ui::text(record.title, Font::system(metrics_.detailTitleSize, FontWeight::semibold),
                             Color::primary(), ui::TextStyle{true, 2}),
                    ui::hstack(std::move(metaRow), ui::VAlign::center, 7)},
                   ui::HAlign::leading, 5)};
    if (!conclusions.empty()) blocks.push_back(overviewSection("关键结论", "checkmark.seal", conclusions));
    if (!actions.empty()) blocks.push_back(overviewSection("待办 · " + std::to_string(total), "checklist", actions));
    if (conclusions.empty() && actions.empty()) {
        const std::string& fallback = record.overviewFallback();
        ui::FrameSpec wide;
        wide.maxWidth = kInfinity;
        wide.alignment = ui::Alignment::leading();
        blocks.push_back(
            ui::frame(ui::text(fallback.empty() ? kNoOverview : fallback, Font::system(metrics_.detailBodySize),
                               fallback.empty() ? Color::tertiary() : Color::secondary(), ui::TextStyle{true, 8, 3}),
                      wide));
    }
    blocks.push_back(ui::spacer(0));
    auto column = ui::padding(ui::vstack(std::move(blocks), ui::HAlign::leading, metrics_.detailSectionSpacing),
                              EdgeInsets{metrics_.detailTopPadding, 0, 0, 24});
    auto panel = ui::frame(column, ui::FrameSpec::fixed(std::min(size.width, double(metrics_.detailTextWidth)),
                                                        size.height, ui::Alignment::topLeading()));
    // Fully visible in its upper-left half, fading out towards the lower right.
    auto faded = ui::gradientMask(panel, {{0, Color::black(1)}, {0.46, Color::black(1)}, {0.96, Color::black(0)}},
                                  {0, 0}, {1, 1});
    return ui::allowsHitTesting(faded, false);
}

}  // namespace sivo
