#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/meeting/MeetingArchiveDateFormat.h"
#include "platform/base/MainLoop.h"
#include "platform/base/WorkerPool.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/graphics/RichTextLayout.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ipc/Workspace.h"
#include "platform/ui/ViewKit.h"
#include "platform/ui/WindowServer.h"
#include "shell/archive/MeetingDetailView.h"
#include "testing/doubles/FakeOpener.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"
#include "testing/meetings/SampleMeetings.h"

namespace sivo {
namespace {

using Page = MeetingDetailView::Page;
using Kind = MeetingDetailView::TranscriptState::Kind;
using testing::SampleMeetings;

// Transcript reads that wait, each in its turn, for the test to let them go; then
// they read the file as it is.
struct HeldReads {
    struct Gate {
        std::mutex lock;
        std::condition_variable wake;
        int released = 0, waiting = 0;
        std::vector<std::thread::id> threads;
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    HeldReads() = default;
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;
    // A test that stops early leaves no worker waiting.
    ~HeldReads() { release(std::numeric_limits<int>::max()); }

    MeetingDetailView::TranscriptReader reader() const {
        return [gate = gate](const std::filesystem::path& f) -> std::optional<std::string> {
            std::unique_lock<std::mutex> l(gate->lock);
            const int ticket = ++gate->waiting;
            gate->threads.push_back(std::this_thread::get_id());
            gate->wake.notify_all();
            gate->wake.wait(l, [&] { return gate->released >= ticket; });
            l.unlock();
            return MeetingDetailView::readTranscriptFile(f);
        };
    }
    // Lets the first `reads` reads go.
    void release(int reads) const {
        std::lock_guard<std::mutex> l(gate->lock);
        gate->released = reads;
        gate->wake.notify_all();
    }
    bool waitForWaiting(int reads) const {
        std::unique_lock<std::mutex> l(gate->lock);
        return gate->wake.wait_for(l, std::chrono::seconds(10), [&] { return gate->waiting == reads; });
    }
};

class MeetingDetailViewTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    testing::TempFolder home;
    ui::HostingView host;
    std::unique_ptr<MeetingDetailView> view;
    int closes = 0;
    // Links clicked go to `opened` instead of the desktop's opener.
    bool recordLinks = true;
    std::vector<std::string> opened;

    void SetUp() override { WindowServer::shared().reset(); }

    MeetingRecord meeting(std::optional<std::string> minutes, std::optional<std::string> transcript,
                          SampleMeetings::Options options = {}) {
        return SampleMeetings::write(home.path() / "2025-03-03 143000-abcd1234", minutes, transcript, options);
    }
    void show(MeetingRecord record, bool waitForMinutes = true) {
        view = std::make_unique<MeetingDetailView>(
            std::move(record), [this] { ++closes; },
            [](const MeetingRecord& r) {
                return std::vector<ui::MenuItem>{ui::MenuItem::button("打开原始文档", [] {}), ui::MenuItem::divider(),
                                                 ui::MenuItem::button(
                                                     r.title, [] {}, true)};
            });
        if (recordLinks) view->setOpenLink([this](const std::string& url) { opened.push_back(url); });
        view->setInvalidation([this] { host.rebuild(); });
        host.setRootBuilder([this] { return view->body(); });
        host.setFrameSize({560, 420});
        host.rebuild();
        if (waitForMinutes) settleMinutes();
    }
    // Runs the loop until the minutes' parse on the worker has been applied.
    void settleMinutes() {
        if (view->minutesState() != MeetingDetailView::MinutesState::rendering) return;
        ASSERT_TRUE(
            loop.runUntil([this] { return view->minutesState() != MeetingDetailView::MinutesState::rendering; }));
    }
    // Runs the loop until the transcript's read has been applied.
    void settle() {
        ASSERT_TRUE(loop.runUntil([this] { return view->transcriptState().kind != Kind::loading; }));
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        host.rootView()->collectTexts(out);
        return out;
    }
    bool shows(const std::string& text) {
        const auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    const ui::View* find(const char* kind, const std::function<bool(const ui::View&)>& match) {
        for (const ui::View* v : host.rootView()->findAll(kind))
            if (match(*v)) return v;
        return nullptr;
    }
    Point centerOf(const ui::View& v) { return {v.frame().midX(), v.frame().midY()}; }
    void click(Point p) {
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, p));
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, p));
    }
    void clickTab(Page page) {
        const std::string label(MeetingDetailView::rawValue(page));
        for (const ui::View* tap : host.rootView()->findAll("tap")) {
            std::vector<std::string> inside;
            tap->collectTexts(inside);
            if (inside == std::vector<std::string>{label}) return click(centerOf(*tap));
        }
        FAIL() << "no tab " << label;
    }
    // Where a piece of the first rendered Markdown text stands, in the host.
    Rect textRect(const std::string& piece) {
        const auto* rich = static_cast<const ui::RichTextView*>(host.rootView()->findAll("richText").at(0));
        const std::size_t at = rich->selectableText().find(piece);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no " << piece << " in " << rich->selectableText();
            return {};
        }
        return rich->layout()
            .rangeRects(at, at + piece.size())
            .at(0)
            .offsetBy(rich->frame().minX(), rich->frame().minY());
    }
    // Turns the wheel over the minutes page until it moves no further (a new view
    // at the same place in the window keeps the last one's offset).
    void scrollToEnd(bool up) {
        const auto scrolls = host.rootView()->findAll("scroll");
        if (scrolls.empty()) return;
        const Point at = centerOf(*scrolls.back());
        while (host.handle(ui::Event::wheel(at, up ? 20 : -20)) == ui::EventDisposition::handled) {
        }
    }
    // The minutes page's text from top to bottom, scrolled through with the wheel
    // (its rows are made as they come into view, and stay).
    std::string pageText() {
        scrollToEnd(true);
        scrollToEnd(false);
        std::string out;
        for (const ui::View* v : host.rootView()->findAll("richText"))
            out += (out.empty() ? "" : "\n") + static_cast<const ui::RichTextView*>(v)->selectableText();
        return out;
    }
    const ui::View* helpView(const char* text) {
        return find("help", [&](const ui::View& v) { return static_cast<const ui::HelpView&>(v).text() == text; });
    }
};

TEST_F(MeetingDetailViewTest, OpensOnTheMinutesElseOnTheTranscriptWhichItStartsReading) {
    struct Case {
        bool minutes, transcript;
        Page page;
        int reads;
    };
    for (const Case& c : {Case{true, true, Page::minutes, 0}, Case{true, false, Page::minutes, 0},
                          Case{false, true, Page::transcript, 1}, Case{false, false, Page::minutes, 0}}) {
        SCOPED_TRACE(::testing::Message() << "minutes " << c.minutes << ", transcript " << c.transcript);
        show(meeting(c.minutes ? std::optional(SampleMeetings::weeklyMinutes()) : std::nullopt,
                     c.transcript ? std::optional(SampleMeetings::transcript()) : std::nullopt));
        EXPECT_EQ(view->page(), c.page);
        EXPECT_EQ(view->transcriptReadsStarted(), c.reads);
        if (c.reads) {
            EXPECT_TRUE(shows("正在读取逐字稿…"));
            EXPECT_FALSE(host.rootView()->findAll("progress").empty());
            settle();
            EXPECT_EQ(view->transcriptState().text, SampleMeetings::transcript());
        }
        std::filesystem::remove_all(home.path() / "2025-03-03 143000-abcd1234");
    }
}

TEST_F(MeetingDetailViewTest, PlaceholdersSayWhyThereIsNothingToShow) {
    // No minutes: the phase in words, or the hint about the transcript.
    std::vector<std::pair<std::optional<MeetingProcessingPhase>, std::string>> details = {
        {std::nullopt, "仍可切到逐字稿查看原始内容。"},
        {MeetingProcessingPhase::completed, "纪要已完成"},
        {MeetingProcessingPhase::waitingForCredit, "余额不足，兑换后将继续"},
    };
    for (MeetingProcessingPhase phase : allCases<MeetingProcessingPhase>())
        details.emplace_back(phase, MeetingDetailView::processingLabel(phase));
    for (const auto& [phase, detail] : details) {
        SampleMeetings::Options options;
        options.phase = phase;
        show(meeting(std::nullopt, std::nullopt, options));
        EXPECT_TRUE(shows("纪要尚未生成"));
        EXPECT_TRUE(shows(detail)) << detail;
        EXPECT_TRUE(find("symbol", [](const ui::View& v) { return v.dump()["symbol"] == "doc.text.magnifyingglass"; }));
    }
    EXPECT_EQ(MeetingDetailView::processingLabel(MeetingProcessingPhase::preparingAudio), "正在处理录音");
    EXPECT_EQ(MeetingDetailView::processingLabel(MeetingProcessingPhase::uploading), "正在上传录音");
    EXPECT_EQ(MeetingDetailView::processingLabel(MeetingProcessingPhase::failedTerminal), "处理失败，录音仍保存在本地");

    // No transcript: its own placeholder, and no read.
    clickTab(Page::transcript);
    EXPECT_EQ(view->page(), Page::transcript);
    EXPECT_TRUE(shows("暂无逐字稿"));
    EXPECT_TRUE(shows("录音和处理状态仍保存在本地会议目录中。"));
    EXPECT_EQ(view->transcriptReadsStarted(), 0);
}

TEST_F(MeetingDetailViewTest, ATranscriptThatCannotBeReadFailsAndKeepsTheMenu) {
    const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>> spoil = {
        {"removed after listing", [](const std::filesystem::path& f) { std::filesystem::remove(f); }},
        {"not UTF-8", [](const std::filesystem::path& f) { testing::writeFile(f, "[00:00:01] \xff\xfe 乱码"); }},
        {"a folder",
         [](const std::filesystem::path& f) {
             std::filesystem::remove(f);
             std::filesystem::create_directory(f);
         }},
    };
    for (const auto& [name, how] : spoil) {
        SCOPED_TRACE(name);
        MeetingRecord record = meeting(std::nullopt, SampleMeetings::transcript());
        how(*record.transcriptURL);
        show(record);
        settle();
        EXPECT_EQ(view->transcriptState().kind, Kind::failed);
        EXPECT_TRUE(shows("逐字稿读取失败"));
        EXPECT_TRUE(shows("可从右上角菜单打开原始文件。"));
        EXPECT_TRUE(helpView(MeetingDetailView::kMenuHelp));
        std::filesystem::remove_all(record.folder);
    }
}

TEST_F(MeetingDetailViewTest, TheMinutesPageShowsPreambleAndSectionsOrTheWholeRawText) {
    show(meeting(SampleMeetings::weeklyMinutes(), SampleMeetings::transcript()));
    const auto all = texts();
    // The title line is in the header only; the sections' titles over their bodies.
    EXPECT_EQ(std::count(all.begin(), all.end(), "产品周会"), 1);
    auto sectionTitle = [&](const std::string& t) {
        return find("text", [&](const ui::View& v) { return static_cast<const ui::TextView&>(v).text() == t; });
    };
    for (const char* t : {"结论与决定", "讨论要点", "待办"}) {
        const ui::View* title = sectionTitle(t);
        ASSERT_TRUE(title) << t;
        EXPECT_EQ(title->dump()["font"], "sans-serif 13px");
        EXPECT_TRUE(static_cast<const ui::TextView*>(title)->style().selectable);
    }
    RecordingCanvas canvas(Appearance::light);
    host.draw(canvas);
    for (const auto& item : canvas.items())
        if (item.text == "结论与决定") {
            EXPECT_EQ(item.color, (Rgba{18 / 255.0, 76 / 255.0, 254 / 255.0, 1}));
        }
    const auto rich = host.rootView()->findAll("richText");
    ASSERT_EQ(rich.size(), 4u) << "the preamble and three bodies";
    EXPECT_EQ(static_cast<const ui::RichTextView*>(rich[0])->selectableText(),
              "本周讨论了 3.2 版本的上线安排与语音输入的反馈，共 5 人参加。");
    // Sections 20 apart, a title 7 over its body.
    const ui::View* conclusions = sectionTitle("结论与决定");
    EXPECT_NEAR(conclusions->frame().minY() - rich[0]->frame().maxY(), 20, 0.01);
    EXPECT_NEAR(rich[1]->frame().minY() - conclusions->frame().maxY(), 7, 0.01);
    EXPECT_NEAR(rich[0]->frame().minX(), 20, 0.01);

    // Only a preamble: only the preamble, not the raw text.
    show(meeting("# 短会\n只有一段前言。\n", std::nullopt));
    EXPECT_EQ(host.rootView()->findAll("richText").size(), 1u);
    EXPECT_TRUE(shows("只有一段前言。"));
    EXPECT_FALSE(shows("短会\n只有一段前言。"));

    // Neither: the whole raw text, rendered.
    show(meeting("# 会议纪要\n", std::nullopt));
    const auto raw = host.rootView()->findAll("richText");
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(static_cast<const ui::RichTextView*>(raw[0])->selectableText(), "会议纪要");
    EXPECT_EQ(raw[0]->dump()["paragraphs"][0]["runs"][0]["font"], "sans-serif 12px bold");
}

// The minutes are parsed on a worker while a placeholder shows. Markdown the
// parser is slow on (it is quadratic on some nestings) never holds the window:
// past the time budget the minutes show as their plain text, and a late parse is
// dropped; minutes past the size budget are never parsed at all.
TEST_F(MeetingDetailViewTest, MinutesAreParsedOffTheMainThreadWithinABudget) {
    std::string slow;
    while (slow.size() + 6 <= MeetingDetailView::kMinutesParseBytes) slow += "![[]()";
    // The file workers stay busy until the budget has passed, so the parse is late
    // however fast this machine parses.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 8; ++i)
        WorkerPool::shared(WorkerPool::Purpose::files).post([released](const CancellationToken&) { released.wait(); });
    show(meeting(slow, std::nullopt), false);
    EXPECT_EQ(view->minutesState(), MeetingDetailView::MinutesState::rendering);
    EXPECT_TRUE(shows("正在排版纪要…"));
    EXPECT_TRUE(host.rootView()->findAll("richText").empty());
    loop.advance(MeetingDetailView::kMinutesParseSeconds);
    EXPECT_EQ(view->minutesState(), MeetingDetailView::MinutesState::plain);
    EXPECT_EQ(pageText(), slow);
    release.set_value();

    std::string long_ = "# 长纪要\n\n";
    while (long_.size() <= MeetingDetailView::kMinutesParseBytes) long_ += "- **要点** 一条很长的讨论记录。\n";
    show(meeting(long_, std::nullopt), false);
    EXPECT_EQ(view->minutesState(), MeetingDetailView::MinutesState::plain);
    const std::string shown = pageText();
    EXPECT_EQ(shown.size(), long_.size());
    EXPECT_EQ(shown, long_);

    show(meeting("# 短会\n只有一段**前言**。\n", std::nullopt), false);
    EXPECT_TRUE(shows("正在排版纪要…"));
    settleMinutes();
    EXPECT_EQ(view->minutesState(), MeetingDetailView::MinutesState::rendered);
    EXPECT_EQ(pageText(), "只有一段前言。");
}

// Long plain minutes are laid out in pieces (one layout's time grows faster than
// its text); in pieces they must read and measure as the one text they are.
TEST(MarkdownTextPlain, ALongTextInPiecesReadsAndMeasuresAsOneText) {
    std::string lines;
    for (int i = 0; i < 400; ++i)
        lines += "第 " + std::to_string(i) + " 行：一条很长的讨论记录，写到足以在窄页上折行的长度为止。\n" +
                 (i % 50 == 0 ? "\n" : "");
    const auto style = MeetingDetailView::markdownStyle();
    for (const std::string& text : {lines, lines + "末行没有换行", std::string(5000, 'x'), std::string("\n\n")}) {
        RichParagraph whole;
        whole.lineSpacing = style.lineSpacing;
        whole.runs.push_back({text, {}});
        whole.style = MarkdownText::plain(" ", style).paragraphs[0].style;
        whole.runs[0].style = whole.style;
        const RichText pieces = MarkdownText::plain(text, style);
        EXPECT_EQ(pieces.plainText(), text);
        const RichTextLayout a(pieces, 300), b(RichText{{whole}}, 300);
        EXPECT_EQ(a.lineCount(), b.lineCount()) << text.size();
        EXPECT_NEAR(a.size().height, b.size().height, 0.5) << text.size();
    }
}

TEST_F(MeetingDetailViewTest, CopyTakesTheRawMinutesOrTheTranscriptAndOtherwiseLeavesThePasteboard) {
    Pasteboard::general().clearContents();
    Pasteboard::general().setString("原来的内容");
    auto copy = [&] { click(centerOf(*helpView(MeetingDetailView::kCopyHelp))); };

    // A held read: the transcript stays loading until the test lets it go.
    HeldReads held;
    MeetingRecord withBoth = meeting(SampleMeetings::weeklyMinutes(), "");
    show(withBoth);
    view->setTranscriptReader(held.reader());
    copy();
    EXPECT_EQ(Pasteboard::general().string(), SampleMeetings::weeklyMinutes()) << "the title line too";

    Pasteboard::general().setString("原来的内容");
    clickTab(Page::transcript);
    EXPECT_EQ(view->transcriptState().kind, Kind::loading);
    copy();
    EXPECT_EQ(Pasteboard::general().string(), "原来的内容") << "nothing while loading";
    held.release(1);
    settle();
    EXPECT_EQ(view->transcriptState(), (MeetingDetailView::TranscriptState{Kind::loaded, ""}));
    EXPECT_TRUE(host.rootView()->findAll("progress").empty()) << "an empty transcript is an empty page";
    copy();
    EXPECT_EQ(Pasteboard::general().string(), "原来的内容") << "nothing for an empty text";

    // A failed read copies nothing; a read transcript copies as it is.
    MeetingRecord failing = meeting(std::nullopt, SampleMeetings::transcript());
    std::filesystem::remove(*failing.transcriptURL);
    show(failing);
    settle();
    copy();
    EXPECT_EQ(Pasteboard::general().string(), "原来的内容");
    show(meeting(std::nullopt, SampleMeetings::transcript()));
    settle();
    copy();
    EXPECT_EQ(Pasteboard::general().string(), SampleMeetings::transcript());
    // No minutes: nothing from the minutes page.
    Pasteboard::general().setString("原来的内容");
    clickTab(Page::minutes);
    copy();
    EXPECT_EQ(Pasteboard::general().string(), "原来的内容");
}

TEST_F(MeetingDetailViewTest, TheHeaderShowsTitleMetaTabsAndButtons) {
    show(meeting(SampleMeetings::weeklyMinutes(), std::nullopt));
    const std::string date = MeetingArchiveDateFormat::full(view->record().startedAt);
    EXPECT_EQ(date, "2025年3月3日 14:30");
    auto metaTexts = [&] {
        std::vector<std::string> out;
        for (const ui::View* v : host.rootView()->findAll("text"))
            if (v->dump()["font"] == "sans-serif 10px") out.push_back(static_cast<const ui::TextView*>(v)->text());
        return out;
    };
    EXPECT_EQ(metaTexts(), (std::vector<std::string>{date, "·", "1:05:30", "·", "麦克风 + 电脑声音"}));
    const ui::View* title = find("text", [](const ui::View& v) { return v.dump()["font"] == "sans-serif 17px"; });
    ASSERT_TRUE(title);
    EXPECT_EQ(static_cast<const ui::TextView*>(title)->text(), "产品周会");

    SampleMeetings::Options options;
    options.duration.reset();
    options.capture = MeetingCaptureSelection::microphone;
    show(meeting(std::nullopt, std::nullopt, options));
    EXPECT_EQ(metaTexts(), (std::vector<std::string>{date, "·", "麦克风"}));
    EXPECT_EQ(view->record().title, "3月3日 14:30");

    // Tabs 27 high; the back button closes; the menu holds the deck's items for the
    // record it has when it opens.
    const ui::View* back = helpView(MeetingDetailView::kBackHelp);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frame().size, (Size{28, 28}));
    click(centerOf(*back));
    EXPECT_EQ(closes, 1);
    for (const ui::View* tap : host.rootView()->findAll("tap")) {
        std::vector<std::string> inside;
        tap->collectTexts(inside);
        if (inside.size() == 1 && (inside[0] == "纪要" || inside[0] == "逐字稿")) {
            EXPECT_EQ(tap->frame().height(), 27);
        }
    }
    MeetingRecord newer = view->record();
    newer.title = "改过的标题";
    view->update(newer);
    click(centerOf(*helpView(MeetingDetailView::kMenuHelp)));
    ASSERT_TRUE(host.menu());
    EXPECT_EQ(host.layoutDump()["menu"]["items"], (nlohmann::json{"打开原始文档", "-", "改过的标题 (destructive)"}));
    EXPECT_GT(host.menu()->frame().minY(), helpView(MeetingDetailView::kMenuHelp)->frame().maxY());
}

TEST_F(MeetingDetailViewTest, ANewerRecordOfTheSameMeetingKeepsThePageAndTheReadTranscript) {
    MeetingRecord record = meeting(std::nullopt, SampleMeetings::transcript(), {MeetingProcessingPhase::summarizing});
    show(record);
    settle();
    EXPECT_EQ(view->transcriptReadsStarted(), 1);
    clickTab(Page::minutes);
    EXPECT_TRUE(shows("正在生成纪要"));
    clickTab(Page::transcript);

    // The minutes arrive: the header and the minutes change, the page and the text stay.
    MeetingRecord newer =
        SampleMeetings::write(record.folder, SampleMeetings::weeklyMinutes(), SampleMeetings::transcript());
    testing::writeFile(*newer.transcriptURL, "改写过的逐字稿");
    view->update(newer);
    settleMinutes();
    EXPECT_EQ(view->page(), Page::transcript);
    EXPECT_EQ(view->transcriptState().text, SampleMeetings::transcript());
    EXPECT_EQ(view->transcriptReadsStarted(), 1);
    EXPECT_TRUE(shows("产品周会"));
    clickTab(Page::minutes);
    EXPECT_TRUE(shows("结论与决定"));
    clickTab(Page::transcript);
    clickTab(Page::transcript);
    loop.runUntilIdle();
    EXPECT_EQ(view->transcriptReadsStarted(), 1) << "read once per view";
}

TEST_F(MeetingDetailViewTest, ReadsRunOffTheMainThreadAndTheFirstResultWins) {
    HeldReads held;
    // An empty page first, then the meeting to read (as the deck opens another one).
    show(SampleMeetings::write(home.path() / "empty", std::nullopt, std::nullopt));
    view->setTranscriptReader(held.reader());
    MeetingRecord record = meeting(std::nullopt, SampleMeetings::transcript());
    view->update(record);
    EXPECT_EQ(view->page(), Page::transcript);
    EXPECT_EQ(view->transcriptState().kind, Kind::loading);
    EXPECT_EQ(view->transcriptReadsStarted(), 1);
    // Away and back while the first read is held: a second read starts.
    clickTab(Page::minutes);
    clickTab(Page::transcript);
    EXPECT_EQ(view->transcriptReadsStarted(), 2);
    // Both reads are under way at once, on worker threads.
    ASSERT_TRUE(held.waitForWaiting(2));
    for (const auto& id : held.gate->threads) EXPECT_NE(id, std::this_thread::get_id());

    held.release(1);  // the first read finds the transcript
    settle();
    EXPECT_EQ(view->transcriptState().text, SampleMeetings::transcript());
    std::filesystem::remove(*record.transcriptURL);
    held.release(2);  // the second finds it gone: too late to matter
    loop.runUntil([] { return false; }, 0.3);
    EXPECT_EQ(view->transcriptState().kind, Kind::loaded);
    EXPECT_FALSE(shows("逐字稿读取失败"));
    clickTab(Page::minutes);
    clickTab(Page::transcript);
    EXPECT_EQ(view->transcriptReadsStarted(), 2);
}

TEST_F(MeetingDetailViewTest, AReadOfTheFileANewerRecordMovedAwayFromDecidesNothing) {
    HeldReads held;
    show(SampleMeetings::write(home.path() / "empty", std::nullopt, std::nullopt));
    view->setTranscriptReader(held.reader());
    MeetingRecord record = meeting(std::nullopt, SampleMeetings::transcript());
    view->update(record);
    ASSERT_TRUE(held.waitForWaiting(1));

    // The transcript moves while its old file is being read: the new file is read.
    MeetingRecord moved = record;
    moved.transcriptURL = record.folder / "transcript-2.txt";
    testing::writeFile(*moved.transcriptURL, "新的逐字稿");
    view->update(moved);
    EXPECT_EQ(view->transcriptReadsStarted(), 2);
    ASSERT_TRUE(held.waitForWaiting(2));

    // The old file is gone by the time its read ends: no failure for it.
    std::filesystem::remove(*record.transcriptURL);
    held.release(1);
    loop.runUntil([] { return false; }, 0.3);
    EXPECT_EQ(view->transcriptState().kind, Kind::loading);
    held.release(2);
    settle();
    EXPECT_EQ(view->transcriptState(), (MeetingDetailView::TranscriptState{Kind::loaded, "新的逐字稿"}));
}

TEST_F(MeetingDetailViewTest, ADragSelectsAcrossThePageAndCtrlCCopiesIt) {
    show(meeting(SampleMeetings::weeklyMinutes(), SampleMeetings::transcript()));
    auto drag = [&](Point from, Point to) {
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, from));
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDragged, to));
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, to));
    };
    auto ctrlC = [&] { return host.handle(ui::Event::key(8, "c", ui::Event::control)); };

    // From the preamble's first character into the first section's body: the
    // section's title comes along, as one text.
    const auto rich = host.rootView()->findAll("richText");
    ASSERT_GE(rich.size(), 2u);
    const Rect preamble = rich[0]->frame(), body = rich[1]->frame();
    drag({preamble.minX() + 1, preamble.minY() + 4}, {body.maxX() - 1, body.maxY() - 2});
    ASSERT_EQ(ctrlC(), ui::EventDisposition::handled);
    const std::string copied = Pasteboard::general().string().value_or("");
    EXPECT_EQ(copied.rfind("本周讨论了 3.2 版本的上线安排", 0), 0u) << copied;
    EXPECT_NE(copied.find("\n结论与决定\n3.2 版本定于下周二上线"), std::string::npos) << copied;
    EXPECT_NE(copied.find("语音输入的长句断句问题优先修复"), std::string::npos) << copied;

    // The transcript is one selectable text, copied as it is.
    clickTab(Page::transcript);
    settle();
    const ui::View* transcript = find("text", [](const ui::View& v) { return v.dump()["font"] == "monospace 12px"; });
    ASSERT_TRUE(transcript);
    EXPECT_NEAR(transcript->frame().minX(), 20, 0.01);
    const Rect t = transcript->frame();
    drag({t.minX() + 1, t.minY() + 4}, {t.minX() + 200, t.minY() + 4});
    ASSERT_EQ(ctrlC(), ui::EventDisposition::handled);
    const std::string part = Pasteboard::general().string().value_or("");
    EXPECT_FALSE(part.empty());
    EXPECT_EQ(SampleMeetings::transcript().rfind(part, 0), 0u) << part;
}

// Long minutes make and lay out only the rows in view, so opening them costs what
// short ones do; a selection dragged while the page scrolls keeps every row
// between its ends, and scrolling to the end shows all of the text in order.
TEST_F(MeetingDetailViewTest, LongMinutesMakeOnlyTheRowsInViewAndASelectionKeepsTheRowsBetween) {
    std::string sections = "# 长会\n\n前言。\n\n";
    for (int i = 1; i <= 60; ++i)
        sections += "## 议题 " + std::to_string(i) + "\n\n讨论了第 " + std::to_string(i) + " 项。\n\n";
    std::string plain = "# 长纪要\n\n";
    while (plain.size() <= MeetingDetailView::kMinutesParseBytes)
        plain += "- 一条很长的讨论记录，写到足以在窄页上折行的长度为止。\n";
    for (const bool parsed : {true, false}) {
        const std::string& minutes = parsed ? sections : plain;
        show(meeting(minutes, std::nullopt));
        auto column = [&] {
            return static_cast<const ui::LazyVStackView*>(host.rootView()->findAll("lazyVStack").at(0));
        };
        const int rows = column()->count();
        EXPECT_GT(rows, parsed ? 60 : 10);
        EXPECT_LT(column()->builtRows().size() * 3, static_cast<std::size_t>(rows)) << "only the rows near the view";

        scrollToEnd(true);
        const ui::View* first = host.rootView()->findAll("richText").at(0);
        const Point from{first->frame().minX() + 1, first->frame().minY() + 4};
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, from));
        for (int i = 0; i < 10; ++i) host.handle(ui::Event::wheel(from, -10));
        const Point to = centerOf(*host.rootView()->findAll("scroll").back());
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDragged, to));
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, to));
        ASSERT_EQ(host.handle(ui::Event::key(8, "c", ui::Event::control)), ui::EventDisposition::handled);
        const std::string copied = Pasteboard::general().string().value_or("");
        if (parsed) {
            EXPECT_EQ(copied.rfind("前言。\n议题 1\n讨论了第 1 项。\n议题 2\n讨论了第 2 项。", 0), 0u) << copied;
            std::size_t at = 0;
            for (int i = 1; i <= 20; ++i) {
                at = copied.find("\n议题 " + std::to_string(i) + "\n讨论了第 " + std::to_string(i) + " 项。", at);
                ASSERT_NE(at, std::string::npos) << i << " in " << copied;
            }
        } else {
            EXPECT_GT(copied.size(), 8000u);
            EXPECT_EQ(minutes.rfind(copied, 0), 0u) << "the text from its start, nothing left out";
        }

        const std::string all = pageText();
        EXPECT_EQ(column()->builtRows().size(), static_cast<std::size_t>(rows));
        if (!parsed) {
            EXPECT_EQ(all, minutes);
        }
        if (parsed) {
            EXPECT_NE(all.find("讨论了第 60 项。"), std::string::npos);
        }
    }
}

TEST_F(MeetingDetailViewTest, LinksInTheMinutesOpenOnlyWebAddresses) {
    show(meeting("# 链接\n\n见 [发布页](https://example.com/release) 或 [本地](file:///etc/passwd)。\n", std::nullopt));
    const Rect link = textRect("发布页"), local = textRect("本地");
    host.handle(ui::Event::mouse(ui::Event::Type::mouseMoved, {link.midX(), link.midY()}));
    EXPECT_EQ(host.cursor(), ui::Cursor::pointingHand);
    click({link.midX(), link.midY()});
    click({local.midX(), local.midY()});
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/release"});
}

// Minutes are a language model's output: what a click on them may start is the
// desktop's opener with one web address as its one argument, nothing else.
TEST_F(MeetingDetailViewTest, AClickedWebLinkGoesToTheDesktopsOpenerAsOneArgumentAndNothingElseOpens) {
    testing::FakeOpener opener;
    Workspace::setShared(std::make_shared<Workspace>());
    recordLinks = false;
    const std::string url = "https://example.com/a?b=1&c=$(touch%20pwned);d";
    show(
        meeting("# 链接\n\n[脚本](javascript:alert(1)) [文件](file:///etc/passwd) [自定义](sivo://open) "
                "[相对](../x.md) ![示意图片](https://example.com/i.png) <a href=\"https://evil.example\">标签</a> "
                "[发布页](" +
                    url + ")\n",
                std::nullopt));
    const auto* rich = static_cast<const ui::RichTextView*>(host.rootView()->findAll("richText").at(0));
    EXPECT_NE(rich->selectableText().find("示意图片 <a href=\"https://evil.example\">标签</a>"), std::string::npos)
        << "an image's alt text, raw HTML as text: " << rich->selectableText();
    for (const char* plain : {"脚本", "文件", "自定义", "相对", "示意图片", "标签", "evil.example"}) {
        const Rect r = textRect(plain);
        host.handle(ui::Event::mouse(ui::Event::Type::mouseMoved, {r.midX(), r.midY()}));
        EXPECT_NE(host.cursor(), ui::Cursor::pointingHand) << plain;
        click({r.midX(), r.midY()});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(std::filesystem::exists(opener.log())) << "nothing opened";

    const Rect link = textRect("发布页");
    click({link.midX(), link.midY()});
    EXPECT_EQ(opener.arguments(), url + "\n");
}

TEST_F(MeetingDetailViewTest, TheCardIsRoundedGlassWithBorderAndShadowPerAppearance) {
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        WindowServer::shared().setAppearance(appearance);
        show(meeting(SampleMeetings::weeklyMinutes(), std::nullopt));
        const auto glass = host.rootView()->findAll("glass");
        ASSERT_EQ(glass.size(), 1u);
        const auto j = glass[0]->dump();
        EXPECT_EQ(j["cornerRadius"], 20);
        EXPECT_EQ(j["variant"], appearance == Appearance::dark ? 7 : 11);
        EXPECT_EQ(j["tinted"], appearance == Appearance::dark);
        RecordingCanvas canvas(appearance);
        host.draw(canvas);
        const auto& first = canvas.items().front();
        EXPECT_EQ(first.op, "shadow");
        EXPECT_EQ(first.radius, 18);
        EXPECT_EQ(first.color, (Rgba{0, 0, 0, 0.12}));
        EXPECT_NEAR(first.bounds.minY(), 8, 1e-9);
    }
}

}  // namespace
}  // namespace sivo
