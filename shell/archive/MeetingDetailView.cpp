#include "shell/archive/MeetingDetailView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/meeting/MeetingArchiveDateFormat.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Text.h"
#include "platform/base/WorkerPool.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ipc/Workspace.h"
#include "platform/ui/ViewKit.h"
#include "platform/ui/WindowServer.h"
#include "shell/chrome/GlassChrome.h"

namespace sivo {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

ui::FrameSpec fill(ui::Alignment alignment) {
    ui::FrameSpec f;
    f.maxWidth = kInfinity;
    f.maxHeight = kInfinity;
    f.alignment = alignment;
    return f;
}

ui::FrameSpec fullWidth() {
    ui::FrameSpec f;
    f.maxWidth = kInfinity;
    f.alignment = ui::Alignment::topLeading();
    return f;
}

// The card's column: the header at its own height, the divider, and the page in
// all the height that is left.
class CardColumn final : public ui::View {
public:
    CardColumn(ui::ViewPtr header, ui::ViewPtr divider, ui::ViewPtr page) {
        children_ = {std::move(header), std::move(divider), std::move(page)};
    }
    const char* kind() const override { return "cardColumn"; }
    Size measure(const ui::Proposal& p, ui::LayoutPass& pass) override {
        const Size h = children_[0]->measure({p.width, std::nullopt}, pass);
        const Size page = children_[2]->measure({p.width, std::nullopt}, pass);
        return {p.width.value_or(std::max(h.width, page.width)), p.height.value_or(h.height + 1 + page.height)};
    }
    void place(const Rect& frame, ui::LayoutPass& pass) override {
        frame_ = frame;
        const double h = children_[0]->measure({frame.width(), std::nullopt}, pass).height;
        children_[0]->place(Rect(frame.minX(), frame.minY(), frame.width(), h), pass);
        children_[1]->place(Rect(frame.minX(), frame.minY() + h, frame.width(), 1), pass);
        const double rest = std::max(0.0, frame.height() - h - 1);
        children_[2]->place(Rect(frame.minX(), frame.minY() + h + 1, frame.width(), rest), pass);
    }
};

// Text with no NUL characters, which the text layout cannot show (same length).
std::string displayable(std::string text) {
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

}  // namespace

struct MeetingDetailView::Alive {
    MeetingDetailView* view = nullptr;
};

std::string_view MeetingDetailView::rawValue(Page page) { return page == Page::minutes ? "纪要" : "逐字稿"; }

const Color& MeetingDetailView::brandBlue() {
    static const Color color = Color::srgb(18 / 255.0, 76 / 255.0, 254 / 255.0, 1);
    return color;
}

MarkdownText::Style MeetingDetailView::markdownStyle() {
    MarkdownText::Style style;
    style.body = Font::system(Metrics().bodySize);
    style.code = Font{{"monospace"}, Metrics().bodySize, FontWeight::regular, false};
    style.color = Color::secondary();
    style.linkColor = brandBlue();
    style.lineSpacing = 4;
    return style;
}

MeetingDetailView::MeetingDetailView(MeetingRecord record, std::function<void()> onClose, CommandItems commandItems)
    : record_(std::move(record)),
      onClose_(std::move(onClose)),
      commandItems_(std::move(commandItems)),
      openLink_([](const std::string& url) { Workspace::shared().openURL(url); }),
      reader_(&MeetingDetailView::readTranscriptFile),
      alive_(std::make_shared<Alive>(Alive{this})) {
    startFresh();
}

MeetingDetailView::~MeetingDetailView() { alive_->view = nullptr; }

void MeetingDetailView::startFresh() {
    page_ = record_.minutes ? Page::minutes : record_.transcriptURL ? Page::transcript : Page::minutes;
    transcriptState_ = {};
    minutesContent_.reset();
    transcriptContent_.reset();
    renderMinutes();
    // The loading page is on screen from the start: its read starts at once.
    if (page_ == Page::transcript) loadTranscript();
}

void MeetingDetailView::update(MeetingRecord record) {
    if (record.folder != record_.folder) {
        record_ = std::move(record);
        startFresh();
        changed();
        return;
    }
    const bool urlChanged = record.transcriptURL != record_.transcriptURL;
    record_ = std::move(record);
    minutesContent_.reset();
    renderMinutes();
    // A loading page whose file moved reads the new one.
    if (urlChanged && page_ == Page::transcript && transcriptState_.kind == TranscriptState::Kind::loading)
        loadTranscript();
    changed();
}

void MeetingDetailView::setOpenLink(std::function<void(const std::string&)> openLink) {
    openLink_ = std::move(openLink);
    minutesContent_.reset();
}

void MeetingDetailView::changed() {
    if (invalidate_) invalidate_();
}

std::function<void()> MeetingDetailView::guarded(std::function<void(MeetingDetailView&)> action) {
    std::weak_ptr<Alive> weak = alive_;
    return [weak, action = std::move(action)] {
        auto alive = weak.lock();
        if (alive && alive->view) action(*alive->view);
    };
}

void MeetingDetailView::selectPage(Page page) {
    ++pageChanges_;
    if (page == page_) {
        changed();
        return;
    }
    page_ = page;
    // The loading page comes on screen again: another read starts; whichever read
    // ends first decides.
    if (page_ == Page::transcript && record_.transcriptURL && transcriptState_.kind == TranscriptState::Kind::loading)
        loadTranscript();
    changed();
}

std::string MeetingDetailView::processingLabel(MeetingProcessingPhase phase) {
    switch (phase) {
        case MeetingProcessingPhase::preparingAudio: return "正在处理录音";
        case MeetingProcessingPhase::waitingForLogin: return "登录后将继续处理";
        case MeetingProcessingPhase::creatingJob:
        case MeetingProcessingPhase::uploading: return "正在上传录音";
        case MeetingProcessingPhase::transcribing: return "正在识别发言人";
        case MeetingProcessingPhase::mergingTranscript: return "正在整理逐字稿";
        case MeetingProcessingPhase::summarizing:
        case MeetingProcessingPhase::publishing: return "正在生成纪要";
        case MeetingProcessingPhase::completed: return "纪要已完成";
        case MeetingProcessingPhase::waitingForCredit: return "余额不足，兑换后将继续";
        case MeetingProcessingPhase::failedRetryable:
        case MeetingProcessingPhase::failedTerminal: return "处理失败，录音仍保存在本地";
    }
    return {};
}

std::optional<std::string> MeetingDetailView::readTranscriptFile(const std::filesystem::path& file) {
    // Not blocking on open, so a pipe or device at the path cannot hold the reader,
    // and not through a link: the file is the meeting's own or none.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!text::isValidUtf8(text)) return std::nullopt;
    return text;
}

void MeetingDetailView::renderMinutes() {
    if (!record_.minutes) {
        ++minutesTicket_;
        minutesState_ = MinutesState::none;
        renderedMarkdown_.clear();
        renderedMinutes_.reset();
        return;
    }
    const MeetingMinutesDocument& m = *record_.minutes;
    // The same Markdown again keeps what was made of it.
    if (minutesState_ != MinutesState::none && renderedMarkdown_ == m.rawMarkdown()) return;
    const int ticket = ++minutesTicket_;
    renderedMarkdown_ = m.rawMarkdown();
    renderedMinutes_.reset();
    if (renderedMarkdown_.size() > kMinutesParseBytes) {
        minutesState_ = MinutesState::plain;
        return;
    }
    minutesState_ = MinutesState::rendering;
    std::vector<std::string> texts;
    if (!m.preamble().empty()) texts.push_back(m.preamble());
    for (const auto& section : m.sections()) texts.push_back(section.body);
    if (m.preamble().empty() && m.sections().empty()) texts.push_back(m.rawMarkdown());
    std::weak_ptr<Alive> weak = alive_;
    WorkerPool::shared(WorkerPool::Purpose::files)
        .post([texts = std::move(texts), style = markdownStyle(), weak, ticket](const CancellationToken&) {
            std::vector<RichText> rendered;
            rendered.reserve(texts.size());
            for (const std::string& text : texts) rendered.push_back(MarkdownText::render(text, style));
            MainLoop::main().post([weak, ticket, rendered = std::move(rendered)]() mutable {
                auto alive = weak.lock();
                if (alive && alive->view) alive->view->minutesArrived(ticket, std::move(rendered));
            });
        });
    // A parse that is still going after the budget is not waited for: the plain
    // text is shown, and the late result dropped.
    MainLoop::main().postAfter(kMinutesParseSeconds, guarded([ticket](MeetingDetailView& v) {
                                   if (v.minutesTicket_ != ticket || v.minutesState_ != MinutesState::rendering) return;
                                   v.minutesState_ = MinutesState::plain;
                                   v.minutesContent_.reset();
                                   v.changed();
                               }));
}

void MeetingDetailView::minutesArrived(int ticket, std::vector<RichText> texts) {
    if (ticket != minutesTicket_ || minutesState_ != MinutesState::rendering) return;
    renderedMinutes_ = std::make_shared<const std::vector<RichText>>(std::move(texts));
    minutesState_ = MinutesState::rendered;
    minutesContent_.reset();
    changed();
}

void MeetingDetailView::loadTranscript() {
    if (!record_.transcriptURL) return;
    ++readsStarted_;
    const std::filesystem::path file = *record_.transcriptURL;
    std::weak_ptr<Alive> weak = alive_;
    WorkerPool::shared(WorkerPool::Purpose::files).post([reader = reader_, file, weak](const CancellationToken&) {
        std::optional<std::string> text = reader ? reader(file) : std::nullopt;
        MainLoop::main().post([weak, file, text = std::move(text)]() mutable {
            auto alive = weak.lock();
            if (alive && alive->view) alive->view->transcriptArrived(file, std::move(text));
        });
    });
}

void MeetingDetailView::transcriptArrived(const std::filesystem::path& file, std::optional<std::string> text) {
    // The state moves once: the first result wins, later ones are dropped.
    if (transcriptState_.kind != TranscriptState::Kind::loading) return;
    // A read of the file a newer record moved away from says nothing about the
    // transcript now (its old file may well be gone).
    if (!record_.transcriptURL || *record_.transcriptURL != file) return;
    if (text)
        transcriptState_ = {TranscriptState::Kind::loaded, std::move(*text)};
    else
        transcriptState_ = {TranscriptState::Kind::failed, {}};
    transcriptContent_.reset();
    changed();
}

void MeetingDetailView::copyCurrentPage() {
    std::string text;
    if (page_ == Page::transcript) {
        if (transcriptState_.kind != TranscriptState::Kind::loaded) return;
        text = transcriptState_.text;
    } else {
        if (!record_.minutes) return;
        text = record_.minutes->rawMarkdown();
    }
    if (text.empty()) return;
    Pasteboard::general().clearContents();
    Pasteboard::general().setString(text);
}

ui::ViewPtr MeetingDetailView::circleButton(const std::string& name, double size, FontWeight weight) {
    const double d = metrics_.backDiameter;
    return ui::zstack(
        {ui::frame(ui::shape({ui::ShapeKind::circle, 0}, Color::primary().opacity(0.07)), ui::FrameSpec::fixed(d, d)),
         ui::symbol(name, size, weight, Color::primary())});
}

ui::ViewPtr MeetingDetailView::header() {
    auto back =
        ui::help(ui::onTap(circleButton("chevron.left", 11, FontWeight::semibold), guarded([](MeetingDetailView& v) {
                               if (v.onClose_) v.onClose_();
                           }),
                           {ui::ShapeKind::circle, 0}),
                 kBackHelp);

    const Font meta = Font::system(metrics_.metaSize);
    std::vector<ui::ViewPtr> metaLine{
        ui::text(MeetingArchiveDateFormat::full(record_.startedAt), meta, Color::secondary())};
    if (record_.duration) {
        metaLine.push_back(ui::text("·", meta, Color::tertiary()));
        metaLine.push_back(ui::text(*record_.duration, meta, Color::secondary()));
    }
    metaLine.push_back(ui::text("·", meta, Color::tertiary()));
    metaLine.push_back(ui::text(std::string(title(record_.captureSelection)), meta, Color::secondary()));
    auto titleBlock = ui::vstack({ui::text(record_.title, Font::system(metrics_.titleSize, FontWeight::semibold),
                                           Color::primary(), ui::TextStyle{true, 1, 0, false}),
                                  ui::hstack(std::move(metaLine), ui::VAlign::center, 6)},
                                 ui::HAlign::leading, 3);

    auto copy =
        ui::help(ui::onTap(circleButton("doc.on.doc", 12, FontWeight::medium),
                           guarded([](MeetingDetailView& v) { v.copyCurrentPage(); }), {ui::ShapeKind::circle, 0}),
                 kCopyHelp);

    auto row =
        ui::hstack({back, titleBlock, ui::spacer(8), pageSwitcher(), copy, actionMenu()}, ui::VAlign::center, 12);
    return ui::padding(row, EdgeInsets::symmetric(metrics_.headerHPadding, metrics_.headerVPadding));
}

ui::ViewPtr MeetingDetailView::pageSwitcher() {
    std::vector<ui::ViewPtr> tabs;
    for (Page p : {Page::minutes, Page::transcript}) {
        const bool current = p == page_;
        auto label = ui::frame(
            ui::padding(ui::text(std::string(rawValue(p)), Font::system(metrics_.tabFontSize, FontWeight::medium),
                                 current ? Color::white(1) : Color::secondary()),
                        EdgeInsets::symmetric(10, 0)),
            ui::FrameSpec::fixed(std::nullopt, metrics_.tabHeight));
        // The capsule under the current tab fades in over 0.18 s.
        auto capsule =
            ui::opacity(ui::shape(ui::ShapeSpec::capsule(), brandBlue()),
                        ui::Animated{current ? 1.0 : 0.0, Animation::easeOut(0.18), static_cast<double>(pageChanges_)});
        tabs.push_back(ui::onTap(ui::background(label, capsule),
                                 guarded([p](MeetingDetailView& v) { v.selectPage(p); }), ui::ShapeSpec::capsule()));
    }
    auto row = ui::padding(ui::hstack(std::move(tabs), ui::VAlign::center, 2), EdgeInsets::all(2));
    return ui::background(row, ui::shape(ui::ShapeSpec::capsule(), Color::primary().opacity(0.06)));
}

ui::ViewPtr MeetingDetailView::actionMenu() {
    std::weak_ptr<Alive> weak = alive_;
    auto items = [weak]() -> std::vector<ui::MenuItem> {
        auto alive = weak.lock();
        if (!alive || !alive->view || !alive->view->commandItems_) return {};
        return alive->view->commandItems_(alive->view->record_);
    };
    return ui::help(ui::menuButton(circleButton("ellipsis", 12, FontWeight::semibold), items), kMenuHelp);
}

ui::ViewPtr MeetingDetailView::unavailableState(const std::string& icon, const std::string& title,
                                                const std::string& detail) {
    ui::FrameSpec narrow;
    narrow.maxWidth = 300;
    auto column = ui::vstack(
        {ui::symbol(icon, 30, FontWeight::light, Color::tertiary()),
         ui::text(title, Font::system(14, FontWeight::medium), Color::primary()),
         ui::frame(ui::text(detail, Font::system(11), Color::secondary(), ui::TextStyle{true, 0, 0, false, true}),
                   narrow)},
        ui::HAlign::center, 9);
    return ui::frame(column, fill(ui::Alignment::center()));
}

std::function<void(const std::string&)> MeetingDetailView::linkOpener() const {
    std::weak_ptr<Alive> weak = alive_;
    return [weak](const std::string& url) {
        auto alive = weak.lock();
        if (alive && alive->view && alive->view->openLink_) alive->view->openLink_(url);
    };
}

ui::ViewPtr MeetingDetailView::markdownText(const std::string& text) {
    return ui::frame(ui::richText(MarkdownText::render(text, markdownStyle()), true, linkOpener()), fullWidth());
}

ui::ViewPtr MeetingDetailView::minutesPage() {
    if (!record_.minutes) {
        const std::string detail =
            record_.processingPhase ? processingLabel(*record_.processingPhase) : "仍可切到逐字稿查看原始内容。";
        return unavailableState("doc.text.magnifyingglass", "纪要尚未生成", detail);
    }
    if (minutesState_ == MinutesState::rendering) {
        return ui::frame(
            ui::vstack({ui::progressSpinner(16), ui::text("正在排版纪要…", Font::system(11), Color::secondary())},
                       ui::HAlign::center, 8),
            fill(ui::Alignment::center()));
    }
    if (!minutesContent_) {
        const MeetingMinutesDocument& m = *record_.minutes;
        // One row per text, each made and laid out once it comes into view, so
        // opening long minutes costs what short ones do: the preamble and each
        // section (its title over its body) in order, or the plain text's pieces.
        std::shared_ptr<const std::vector<RichText>> texts = renderedMinutes_;
        auto titles = std::make_shared<std::vector<std::string>>();
        bool preamble = false;
        double spacing = metrics_.sectionSpacing;
        if (minutesState_ == MinutesState::plain) {
            const auto style = markdownStyle();
            auto pieces = std::make_shared<std::vector<RichText>>();
            for (RichParagraph& p : MarkdownText::plain(displayable(m.rawMarkdown()), style).paragraphs) {
                // The column's spacing stands in for the space before each piece.
                p.spacingBefore = 0;
                pieces->push_back(RichText{{std::move(p)}});
            }
            texts = std::move(pieces);
            spacing = style.lineSpacing;
        } else {
            if (!texts) texts = std::make_shared<const std::vector<RichText>>();
            preamble = !m.preamble().empty();
            for (const auto& section : m.sections()) titles->push_back(section.title);
        }
        auto open = linkOpener();
        const double titleSize = metrics_.sectionTitleSize;
        auto row = [texts, titles, preamble, open, titleSize](int i) -> ui::ViewPtr {
            const auto at = static_cast<std::size_t>(i);
            auto body = ui::frame(ui::richText(at < texts->size() ? (*texts)[at] : RichText{}, true, open), fullWidth());
            const std::size_t section = preamble ? at - 1 : at;
            if ((preamble && i == 0) || section >= titles->size()) return body;
            return ui::vstack({ui::text((*titles)[section], Font::system(titleSize, FontWeight::semibold), brandBlue(),
                                        ui::TextStyle{true, 0, 0, true}),
                               body},
                              ui::HAlign::leading, 7);
        };
        // Rows once made stay in the column, so a selection dragged across the page
        // keeps every row between its ends.
        auto column = ui::lazyVStack(static_cast<int>(texts->size()), std::move(row), ui::HAlign::leading, spacing, true);
        minutesContent_ =
            ui::textSelectionGroup(ui::padding(ui::frame(column, fullWidth()), EdgeInsets::all(metrics_.bodyPadding)));
    }
    return ui::scrollView(minutesContent_);
}

ui::ViewPtr MeetingDetailView::transcriptPage() {
    if (!record_.transcriptURL)
        return unavailableState("waveform.slash", "暂无逐字稿", "录音和处理状态仍保存在本地会议目录中。");
    switch (transcriptState_.kind) {
        case TranscriptState::Kind::loading:
            return ui::frame(
                ui::vstack({ui::progressSpinner(16), ui::text("正在读取逐字稿…", Font::system(11), Color::secondary())},
                           ui::HAlign::center, 8),
                fill(ui::Alignment::center()));
        case TranscriptState::Kind::failed:
            return unavailableState("exclamationmark.triangle", "逐字稿读取失败", "可从右上角菜单打开原始文件。");
        case TranscriptState::Kind::loaded: break;
    }
    if (!transcriptContent_) {
        auto text = ui::text(displayable(transcriptState_.text),
                             Font{{"monospace"}, metrics_.bodySize, FontWeight::regular, false}, Color::secondary(),
                             ui::TextStyle{true, 0, 4, true});
        transcriptContent_ =
            ui::textSelectionGroup(ui::padding(ui::frame(text, fullWidth()), EdgeInsets::all(metrics_.bodyPadding)));
    }
    return ui::scrollView(transcriptContent_);
}

ui::ViewPtr MeetingDetailView::cardChrome(ui::ViewPtr content) {
    const double corner = metrics_.panelCorner;
    const bool dark = WindowServer::shared().appearance() == Appearance::dark;
    GlassCardBackdrop backdrop;
    backdrop.cornerRadius = corner;
    backdrop.variant = dark ? 7 : 11;
    if (dark) backdrop.tint = Color::srgb(111 / 255.0, 168 / 255.0, 1.0, 0.14);
    auto glass = ui::background(std::move(content), backdrop.makeView());
    auto clippedCard = ui::mask(glass, ui::ShapeSpec::rounded(corner), {});
    auto border = ui::canvas([corner](Canvas& canvas, Size size) {
        canvas.stroke(Path::roundedRect(Rect(0.5, 0.5, size.width - 1, size.height - 1), corner - 0.5),
                      Color::primary().opacity(0.09), 1);
    });
    auto shadow = ui::canvas([corner](Canvas& canvas, Size size) {
        canvas.drawShadow(Path::roundedRect(Rect(0, 0, size.width, size.height), corner), Color::black(0.12), 18,
                          {0, 8});
    });
    return ui::background(ui::overlay(clippedCard, border), shadow);
}

ui::ViewPtr MeetingDetailView::body() {
    auto divider = ui::shape({}, Color::dynamic({0, 0, 0, 0.1}, {1, 1, 1, 0.12}).opacity(0.35));
    auto page = page_ == Page::transcript ? transcriptPage() : minutesPage();
    auto column = std::make_shared<CardColumn>(header(), divider, ui::frame(page, fill(ui::Alignment::topLeading())));
    return ui::frame(cardChrome(column), fill(ui::Alignment::topLeading()));
}

}  // namespace sivo
