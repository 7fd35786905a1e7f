// The archive deck in-process: filters and search, its reactions to a new list,
// scripted pointer, wheel and touchpad events, the detail page and the command menu.
#include <gtest/gtest.h>

#include <cairo.h>

#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DamageCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"
#include "platform/ui/WindowServer.h"
#include "shell/archive/MeetingArchiveDeck.h"
#include "testing/doubles/TempFolder.h"
#include "testing/graphics/CanvasDifference.h"
#include "testing/meetings/SampleMeetingFolders.h"
#include "testing/meetings/SampleMeetings.h"

namespace sivo {
namespace {

using Filter = MeetingArchiveDeck::Filter;
using Phase = MeetingProcessingPhase;
using Command = MeetingArchiveCommand;
using testing::SampleMeetings;

MeetingRecord record(const std::string& name, std::optional<Phase> phase, std::string title = "例会") {
    MeetingRecord r;
    r.folder = "/meetings/" + name;
    r.processingPhase = phase;
    r.title = std::move(title);
    r.searchIndex = r.title;
    return r;
}

std::vector<MeetingRecord> many(int count) {
    std::vector<MeetingRecord> out;
    for (int i = 0; i < count; ++i) out.push_back(record("m" + std::to_string(i), Phase::completed));
    return out;
}

std::vector<std::string> names(const std::vector<MeetingRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.folder.filename().string());
    return out;
}

// How many pixels of two drawings of one size differ by more than `levels` in a
// channel, and the largest difference in levels.
std::pair<int, int> differingPixels(const CairoCanvas& a, const CairoCanvas& b, int levels) {
    cairo_surface_t* sa = a.surface();
    cairo_surface_t* sb = b.surface();
    const int w = cairo_image_surface_get_width(sa), h = cairo_image_surface_get_height(sa);
    const int stride = cairo_image_surface_get_stride(sa);
    const unsigned char* pa = cairo_image_surface_get_data(sa);
    const unsigned char* pb = cairo_image_surface_get_data(sb);
    int over = 0, largest = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; x += 4) {
            int d = 0;
            for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(pa[y * stride + x + c] - pb[y * stride + x + c]));
            over += d > levels;
            largest = std::max(largest, d);
        }
    return {over, largest};
}

TEST(MeetingArchiveFilter, ChipsKeepTheirPhasesAndTheQueryIsTrimmedAndCaseBlind) {
    std::vector<MeetingRecord> all{record("none", std::nullopt),
                                   record("done", Phase::completed),
                                   record("credit", Phase::waitingForCredit),
                                   record("login", Phase::waitingForLogin),
                                   record("upload", Phase::uploading),
                                   record("retry", Phase::failedRetryable),
                                   record("terminal", Phase::failedTerminal)};
    all[1].minutes = MeetingMinutesDocument(SampleMeetings::weeklyMinutes());
    all[1].title = "Weekly Sync";
    all[1].searchIndex = "Weekly Sync\n3.2 版本";
    struct Case {
        Filter filter;
        std::string query;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases{
        {Filter::all, "", {"none", "done", "credit", "login", "upload", "retry", "terminal"}},
        {Filter::processing, "", {"credit", "login", "upload"}},
        {Filter::failed, "", {"retry", "terminal"}},
        {Filter::actionItems, "", {"done"}},
        {Filter::all, "  wEEKLY sync \n", {"done"}},
        {Filter::all, "   ", {"none", "done", "credit", "login", "upload", "retry", "terminal"}},
        {Filter::failed, "weekly", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(MeetingArchiveDeck::rawValue(c.filter)) + " / " + c.query);
        EXPECT_EQ(names(MeetingArchiveDeck::filtered(all, c.query, c.filter)), c.kept);
    }
    EXPECT_EQ(MeetingArchiveDeck::filterFromRawValue("处理中"), Filter::processing);
    EXPECT_FALSE(MeetingArchiveDeck::filterFromRawValue("其他"));
}

class DeckTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    ui::HostingView host;
    std::unique_ptr<MeetingArchiveDeck> deck;
    std::vector<std::pair<std::string, Command>> commands;

    void SetUp() override { WindowServer::shared().reset(); }

    void show(std::vector<MeetingRecord> meetings, Size size = {560, 400}) {
        deck = std::make_unique<MeetingArchiveDeck>(
            std::move(meetings), "⌥M",
            [this](const MeetingRecord& r, Command c) { commands.emplace_back(r.folder.filename().string(), c); });
        deck->setInvalidation([this] { host.rebuild(); });
        host.setRootBuilder([this] { return deck->body(); });
        host.setFrameSize(size);
        deck->appear();
        loop.advance(1);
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
    void move(Point p) { host.handle(ui::Event::mouse(ui::Event::Type::mouseMoved, p)); }
    void click(Point p) {
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, p));
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, p));
    }
    DeckLayout layout() { return deck->layout(host.frameSize()); }
};

TEST_F(DeckTest, SearchAndChipsReturnToPageZeroAndForgetThePointer) {
    auto meetings = many(14);
    meetings[12].title = meetings[12].searchIndex = "Alpha 评审";
    show(meetings);
    deck->scroll().shift(2);
    move({400, 300});
    ASSERT_EQ(deck->scroll().page, 2);
    ASSERT_TRUE(deck->cursor());
    deck->setQuery(" alpha ");
    EXPECT_EQ(deck->scroll().page, 0);
    EXPECT_FALSE(deck->cursor());
    EXPECT_EQ(names(deck->visibleMeetings()), std::vector<std::string>{"m12"});
    deck->setQuery("");
    deck->scroll().shift(1);
    deck->setFilter(Filter::failed);
    EXPECT_EQ(deck->scroll().page, 0);
    EXPECT_TRUE(shows("没有符合条件的会议"));
    // Its button clears both in one click.
    const ui::View* clear = nullptr;
    for (const ui::View* v : host.rootView()->findAll("tap")) {
        std::vector<std::string> t;
        v->collectTexts(t);
        if (t == std::vector<std::string>{"清除搜索与筛选"}) clear = v;
    }
    ASSERT_TRUE(clear);
    click({clear->frame().midX(), clear->frame().midY()});
    EXPECT_EQ(deck->filter(), Filter::all);
    EXPECT_EQ(deck->visibleMeetings().size(), 14u);
}

TEST_F(DeckTest, TypingIntoTheSearchFieldFiltersAndItsClearButtonEmptiesIt) {
    auto meetings = many(14);
    meetings[12].title = meetings[12].searchIndex = "Alpha 评审";
    show(meetings);
    deck->scroll().shift(1);
    const auto fields = host.rootView()->findAll("textField");
    ASSERT_EQ(fields.size(), 1u);
    click({fields[0]->frame().midX(), fields[0]->frame().midY()});
    host.handle(ui::Event::text(" ALPHA"));
    EXPECT_EQ(deck->query(), " ALPHA");
    EXPECT_EQ(deck->scroll().page, 0);
    EXPECT_EQ(names(deck->visibleMeetings()), std::vector<std::string>{"m12"});
    // The field keeps the focus through the rebuild: the next letters go on the query.
    host.handle(ui::Event::text(" 评审"));
    EXPECT_EQ(deck->query(), " ALPHA 评审");
    EXPECT_EQ(names(deck->visibleMeetings()), std::vector<std::string>{"m12"});
    const auto taps = host.rootView()->findAll("tap");
    const ui::View* clear = nullptr;
    for (const ui::View* v : taps)
        if (v->frame().intersects(host.rootView()->findAll("textField")[0]->frame().insetBy(-40, 0)) &&
            v->frame().width() < 30)
            clear = v;
    ASSERT_TRUE(clear);
    click({clear->frame().midX(), clear->frame().midY()});
    EXPECT_EQ(deck->query(), "");
    EXPECT_EQ(deck->visibleMeetings().size(), 14u);
}

TEST_F(DeckTest, ANewListKeepsThePageClampedAndClosesAMeetingThatIsGone) {
    show(many(13));
    deck->scroll().shift(2);
    deck->setMeetings(many(8));
    EXPECT_EQ(deck->scroll().page, 1);
    // An open meeting stays open while its folder is listed, even when filtered out.
    deck->open(deck->meetings()[3]);
    deck->setFilter(Filter::failed);
    deck->setMeetings(many(8));
    ASSERT_TRUE(deck->selectedMeeting());
    EXPECT_EQ(deck->selectedMeeting()->folder.filename(), "m3");
    deck->setMeetings(many(3));
    EXPECT_FALSE(deck->selectedMeeting());
}

TEST_F(DeckTest, ThePointerFocusesACardAndTheWheelOverTheDeckTurnsPages) {
    show(many(13));
    move({450, 380});
    ASSERT_TRUE(deck->cursor());
    EXPECT_EQ(layout().focusIndex(), 3);
    EXPECT_TRUE(deck->scroll().hovering);
    host.handle(ui::Event::wheel({450, 380}, -1));
    EXPECT_EQ(deck->scroll().page, 1);
    host.handle(ui::Event::touchpad({450, 380}, 0, ui::Event::Phase::began));
    host.handle(ui::Event::touchpad({450, 380}, -25, ui::Event::Phase::changed));
    host.handle(ui::Event::touchpad({450, 380}, -25, ui::Event::Phase::changed));
    EXPECT_EQ(deck->scroll().page, 2);
    // The pointer leaves the window: the wheel is no longer the pager's.
    host.handle(ui::Event::mouse(ui::Event::Type::mouseExited, {}));
    EXPECT_FALSE(deck->scroll().hovering);
    EXPECT_FALSE(deck->cursor());
    host.handle(ui::Event::wheel({450, 380}, 3));
    EXPECT_EQ(deck->scroll().page, 2);
}

// A page turn runs on the cards made at the notch (their springs go on from pass to
// pass); what changes in between, the appearance included, makes the stack anew.
TEST_F(DeckTest, CardsSlideOnTheStackMadeAtTheNotchAndAChangeMakesItAnew) {
    show(many(13));
    move({450, 380});
    loop.advance(1);
    host.handle(ui::Event::wheel({450, 380}, -1));
    ASSERT_EQ(deck->scroll().page, 1);
    auto cards = [this] { return host.rootView()->findAll("position"); };
    auto places = [&] {
        std::vector<Point> out;
        for (const ui::View* v : cards()) out.push_back(static_cast<const ui::PositionView*>(v)->currentPosition());
        return out;
    };
    loop.advance(0.05);
    ASSERT_TRUE(host.isAnimating());
    const auto made = cards();
    const auto before = places();
    loop.advance(0.05);
    EXPECT_EQ(cards(), made);
    EXPECT_NE(places(), before);

    // Dark while the cards still slide: the next pass shows the dark glass.
    WindowServer::shared().setAppearance(Appearance::dark);
    loop.advance(0.05);
    EXPECT_NE(cards(), made);
    const auto dark = MeetingArchiveDeck::cardGlass(false, true).tint->resolve(Appearance::light);
    int tinted = 0;
    for (const ui::View* v : host.rootView()->findAll("glass")) {
        const auto& tint = static_cast<const ui::GlassEffectView*>(v)->tintColor();
        if (tint && tint->resolve(Appearance::light) == dark) ++tinted;
    }
    EXPECT_GE(tinted, 5);

    // The pointer on another card: focus and overview follow at once.
    loop.advance(1);
    const auto settled = cards();
    move(layout().center(8));
    loop.advance(0.02);
    EXPECT_NE(cards(), settled);
    EXPECT_EQ(layout().focusIndex(), 8);
}

// The cards' slide is drawn as at rest once its spring is closer to rest than can be
// seen: the tail's frames change nothing, a drawing differs from the exact one at a
// few edge pixels at most, and a notch in that tail slides on from where the cards
// are to the next page.
TEST_F(DeckTest, TheSlidesInvisibleTailDrawsTheCardsAsAtRest) {
    constexpr double kFrame = 1.0 / 60;
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(std::to_string(int(scale)) + "x");
        // A turn to page 1 frame by frame; `onFrame(k, still)` after each frame.
        auto turn = [&](const std::function<void(int, bool)>& onFrame) {
            show(many(19));
            move({450, 380});
            loop.advance(1);
            host.handle(ui::Event::wheel({450, 380}, -1));
            auto marks = [&] {
                auto m = std::make_unique<DamageCanvas>(scale, Appearance::light);
                host.draw(*m);
                return m;
            };
            auto last = marks();
            for (int k = 1; k < 150 && host.isAnimating(); ++k) {
                loop.advance(kFrame);
                auto now = marks();
                const bool still = DamageCanvas::changed(*last, *now).empty();
                last = std::move(now);
                onFrame(k, still);
            }
        };
        int lastMoving = 0, stillFrames = 0, firstStill = 0;
        turn([&](int k, bool still) {
            if (!still) lastMoving = k, stillFrames = 0;
            else if (host.isAnimating()) ++stillFrames, firstStill = firstStill ? firstStill : k;
        });
        EXPECT_GE(stillFrames * kFrame, 0.1) << "the cards were drawn again until the spring settled";
        // Once at rest, every frame lands on the same numbers: nothing flickers back.
        EXPECT_EQ(firstStill, lastMoving + 1);

        auto drawing = [&] {
            auto c = std::make_unique<CairoCanvas>(host.frameSize(), scale, Appearance::light);
            host.draw(*c);
            return c;
        };
        // The drawing of this frame, and the same frame with every card where its
        // spring really is; where a card comes to rest and a few frames before.
        std::vector<std::pair<std::unique_ptr<CairoCanvas>, std::unique_ptr<CairoCanvas>>> compared;
        std::map<std::string, Point> rest;
        // Each card's drawn centre by its name.
        auto drawnCentres = [&] {
            std::map<std::string, Point> out;
            for (const ui::View* v : host.rootView()->findAll("restingTail")) {
                const Rect f = v->children().front()->children().front()->frame();
                out[v->treePath()] = {f.midX(), f.midY()};
            }
            return out;
        };
        turn([&](int k, bool) {
            if (k == lastMoving - 3 || k == lastMoving + 1) {
                auto drawn = drawing();
                ui::LayoutPass pass{&host, loop.now()};
                for (const ui::View* v : host.rootView()->findAll("position")) {
                    const auto* position = static_cast<const ui::PositionView*>(v);
                    const ui::ViewPtr& card = position->children().front();
                    const Rect f = card->frame();
                    const Point p = position->currentPosition();
                    card->place(f.offsetBy(p.x - f.midX(), p.y - f.midY()), pass);
                }
                compared.emplace_back(std::move(drawn), drawing());
                host.layout();
            }
            if (k == lastMoving + 2) {
                rest = drawnCentres();
                host.handle(ui::Event::wheel({450, 380}, -1));
                ASSERT_EQ(deck->scroll().page, 2);
            }
            if (k == lastMoving + 3) {
                // The cards move on from their rest on page 1, with no jump.
                double moved = 0;
                int kept = 0;
                for (const auto& [name, p] : drawnCentres())
                    if (auto it = rest.find(name); it != rest.end())
                        ++kept, moved = std::max(moved, std::hypot(p.x - it->second.x, p.y - it->second.y));
                EXPECT_GE(kept, 6);
                EXPECT_GT(moved, 0.0);
                EXPECT_LT(moved, 20.0) << "the cards jumped at the notch";
            }
        });
        ASSERT_EQ(compared.size(), 2u);
        // Only where a glyph's whole-pixel placement rounds the other way (as it does
        // in the exact drawing at a shift of 1/128 pt) do they differ by more than 2/255.
        for (const auto& [drawn, exact] : compared) {
            const auto [over, largest] = differingPixels(*exact, *drawn, 2);
            EXPECT_LE(over, 0.002 * host.frameSize().width * host.frameSize().height * scale * scale);
            EXPECT_LE(largest, 16);
        }
        // The second turn ends at page 2's places.
        loop.advance(2);
        EXPECT_EQ(deck->scroll().page, 2);
        const DeckLayout l = layout();
        std::vector<Point> expected;
        for (int i : l.visibleIndices()) expected.push_back(l.center(i));
        auto sorted = [](std::vector<Point> points) {
            std::sort(points.begin(), points.end(), [](Point a, Point b) { return a.x < b.x; });
            return points;
        };
        std::vector<Point> centres;
        for (const auto& [name, p] : drawnCentres()) centres.push_back(p);
        EXPECT_EQ(sorted(centres), sorted(expected));
    }
}

TEST_F(DeckTest, ADetailPageOpenedFromAHoveredCardScrollsWithTheWheel) {
    testing::TempFolder home;
    std::string longMinutes = SampleMeetings::weeklyMinutes();
    for (int i = 0; i < 40; ++i) longMinutes += "\n更多的讨论 " + std::to_string(i) + "\n";
    auto opened = SampleMeetings::write(home.path() / "2025-03-03 143000-abcd1234", longMinutes, std::nullopt);
    auto meetings = many(8);
    meetings[0] = opened;
    show(meetings);
    const Point top = {535, 240};  // the first card, above the second's edge
    move(top);
    click(top);
    ASSERT_TRUE(deck->selectedMeeting());
    EXPECT_EQ(deck->selectedMeeting()->folder, opened.folder);
    EXPECT_FALSE(deck->scroll().hovering);
    // The minutes are set on a worker; the page scrolls once they are in.
    ASSERT_TRUE(loop.runUntil([&] { return !host.rootView()->findAll("scroll").empty(); }));
    loop.advance(1);
    const auto scrolls = host.rootView()->findAll("scroll");
    ASSERT_EQ(scrolls.size(), 1u);
    const auto* minutes = static_cast<const ui::ScrollView*>(scrolls[0]);
    ASSERT_GT(minutes->maxOffset(), 0);
    const Point inside{minutes->frame().midX(), minutes->frame().midY()};
    move(inside);
    EXPECT_EQ(host.handle(ui::Event::wheel(inside, -2)), ui::EventDisposition::handled);
    EXPECT_GT(static_cast<const ui::ScrollView*>(host.rootView()->findAll("scroll")[0])->offset(), 0);
    EXPECT_EQ(deck->scroll().page, 0);
    // Back on the deck: same page.
    deck->closeDetail();
    loop.advance(1);
    EXPECT_FALSE(deck->selectedMeeting());
    EXPECT_EQ(host.rootView()->findAll("scroll").size(), 0u);
}

TEST_F(DeckTest, ADeckThatLeftTheScreenUnderThePointerLetsTheWheelPassUntilThePointerMoves) {
    show(many(13));
    move({450, 380});
    ASSERT_TRUE(deck->scroll().hovering);
    // Another section replaces the deck: its tracking never hears the pointer leave.
    deck->disappear();
    EXPECT_FALSE(deck->scroll().hovering);
    deck->appear();
    EXPECT_NE(host.handle(ui::Event::wheel({450, 380}, -3)), ui::EventDisposition::handled);
    EXPECT_EQ(deck->scroll().page, 0);
    move({451, 380});
    EXPECT_EQ(host.handle(ui::Event::wheel({451, 380}, -3)), ui::EventDisposition::handled);
    EXPECT_EQ(deck->scroll().page, 1);
}

TEST_F(DeckTest, CardBadgesShowActionItemsAndAStatusDotByPhase) {
    show(many(1));
    const Rgba red = Color::srgb(1, 0.231, 0.188).resolve(Appearance::light);
    const Rgba blue = MeetingArchiveDeck::brandBlue().resolve(Appearance::light);
    struct Case {
        const char* name;
        std::optional<Phase> phase;
        int actionItems;
        std::optional<Rgba> dot;
    };
    const std::vector<Case> cases{
        {"failed", Phase::failedRetryable, 0, red},
        {"terminal", Phase::failedTerminal, 0, red},
        {"completed", Phase::completed, 0, std::nullopt},
        {"never processed", std::nullopt, 0, std::nullopt},
        {"waiting for sign-in", Phase::waitingForLogin, 0, blue},
        {"waiting for credit with action items", Phase::waitingForCredit, 3, blue},
        {"completed with action items", Phase::completed, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeetingRecord r = record("badge", c.phase);
        if (c.actionItems)
            r.minutes = MeetingMinutesDocument(testing::SampleMeetingFolders::minutes("周会", 1, c.actionItems));
        ui::HostingView badges;
        badges.setRootView(deck->cardBadges(r, 1));
        badges.setFrameSize({80, 20});
        RecordingCanvas canvas(Appearance::light);
        badges.draw(canvas);
        std::vector<Rgba> dots;
        std::vector<std::string> texts;
        for (const auto& item : canvas.items()) {
            if (item.op == "fill" && std::abs(item.bounds.width() - 8.5) < 0.01) dots.push_back(item.color);
            if (item.op == "text") texts.push_back(item.text);
        }
        EXPECT_EQ(dots, c.dot ? std::vector<Rgba>{*c.dot} : std::vector<Rgba>{});
        EXPECT_EQ(texts,
                  c.actionItems ? std::vector<std::string>{std::to_string(c.actionItems)} : std::vector<std::string>{});
    }
}

TEST_F(DeckTest, ASecondaryClickOnACardOpensItsCommandsAndTheChoiceGoesUp) {
    auto meetings = many(3);
    meetings[0].processingPhase = Phase::failedRetryable;
    show(meetings);
    const Point top = {535, 240};
    host.handle(ui::Event::mouse(ui::Event::Type::rightMouseDown, top));
    ASSERT_TRUE(host.menu());
    const auto dump = host.layoutDump()["menu"]["items"];
    EXPECT_EQ(dump, (nlohmann::json{"打开原始文档", "在 Finder 中显示", "-", "重试生成纪要", "-",
                                    "删除整场会议 (destructive)"}));
    const Rect last = host.menu()->itemRect(host.menu()->items().size() - 1);
    click({last.midX(), last.midY()});
    EXPECT_FALSE(host.menu());
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], std::make_pair(std::string("m0"), Command::deleteMeeting));
    // Placeholders take no clicks: past the page's three cards there is nothing to open.
    const Point ghost = layout().center(4);
    click(ghost);
    EXPECT_FALSE(deck->selectedMeeting());
}

TEST_F(DeckTest, EmptyAndPageIndicatorStates) {
    show({});
    EXPECT_TRUE(shows("还没有会议记录"));
    EXPECT_TRUE(shows("按 ⌥M 或从输入法菜单开始录制；录完自动生成纪要，会议档案会在这里堆成一叠。"));
    EXPECT_FALSE(shows("全部"));
    struct Case {
        int count;
        std::size_t dots;
        bool text;
    };
    for (const Case c : {Case{6, 0, false}, Case{7, 2, false}, Case{72, 12, false}, Case{73, 0, true}}) {
        SCOPED_TRACE(c.count);
        show(many(c.count));
        std::size_t dots = 0;
        for (const ui::View* v : host.rootView()->findAll("frame"))
            if (v->frame().width() == 6 && v->frame().height() == 6) ++dots;
        EXPECT_EQ(dots, c.dots);
        // The page in figures: "1", "/" and "13", a line each.
        EXPECT_EQ(shows("/") && shows("13"), c.text);
    }
}

TEST_F(DeckTest, OverviewOfTheFocusedMeeting) {
    auto meetings = many(3);
    meetings[0].minutes = MeetingMinutesDocument(testing::SampleMeetingFolders::minutes("周会", 3, 5));
    meetings[0].duration = "1:05:30";
    meetings[1].processingPhase = Phase::failedTerminal;
    meetings[1].captureSelection = MeetingCaptureSelection::microphoneAndSystemAudio;
    meetings[2].processingPhase = Phase::waitingForCredit;
    meetings[2].transcriptExcerpt = "大家好，今天说两件事。";
    show(meetings);
    EXPECT_TRUE(shows("关键结论"));
    EXPECT_TRUE(shows("待办 · 5"));
    EXPECT_TRUE(shows("第 2 项结论：按计划推进"));
    EXPECT_FALSE(shows("第 3 项结论：按计划推进"));
    EXPECT_TRUE(shows("1:05:30"));
    EXPECT_FALSE(shows("本次会议暂无可预览的纪要。"));
    move(layout().center(1));
    EXPECT_EQ(layout().focusIndex(), 1);
    EXPECT_TRUE(shows("处理失败，录音已保存"));
    EXPECT_TRUE(shows("麦克风 + 电脑声音"));
    EXPECT_TRUE(shows("本次会议暂无可预览的纪要。"));
    move(layout().center(2));
    EXPECT_TRUE(shows("余额不足"));
    EXPECT_TRUE(shows("大家好，今天说两件事。"));
    // Masked to fade towards its lower right, taking no pointer events.
    const auto masks = host.rootView()->findAll("gradientMask");
    ASSERT_EQ(masks.size(), 1u);
    EXPECT_EQ(masks[0]->frame().width(), 420);
    EXPECT_EQ(masks[0]->dump()["maskStops"], nlohmann::json::parse("[[0,1],[0.46,1],[0.96,0]]"));
    // A deck area narrower than the overview's width: exactly as wide as the area.
    show(meetings, {380, 400});
    EXPECT_EQ(host.rootView()->findAll("gradientMask")[0]->frame().width(), 380);
}

TEST_F(DeckTest, TheOverviewsMinutesItemsDamageOnlyWhenTheyChange) {
    auto meetings = many(3);
    meetings[0].minutes = MeetingMinutesDocument(testing::SampleMeetingFolders::minutes("周会", 3, 5));
    meetings[1].minutes = MeetingMinutesDocument(testing::SampleMeetingFolders::minutes("评审", 2, 2));
    show(meetings);
    ASSERT_FALSE(host.rootView()->findAll("richText").empty());
    auto frame = [this] {
        auto marks = std::make_unique<DamageCanvas>(2, Appearance::light);
        host.draw(*marks);
        return marks;
    };
    // Drawn again unchanged: nothing to redraw.
    auto still = frame(), again = frame();
    EXPECT_TRUE(DamageCanvas::changed(*still, *again).empty());
    // Another meeting's items in the overview: their place is redrawn, not the window.
    move(layout().center(1));
    loop.advance(1);
    ASSERT_TRUE(shows("第 2 项结论：按计划推进"));
    auto other = frame();
    const auto areas = DamageCanvas::changed(*again, *other);
    ASSERT_FALSE(areas.empty());
    for (const Rect& a : areas) EXPECT_LT(a.width(), 2 * 560) << a.minX() << "," << a.minY();
}

TEST(MeetingArchiveCards, GlassAndBadgesFollowFocusAppearanceAndPhase) {
    using Glass = MeetingArchiveDeck::CardGlass;
    auto same = [](const Glass& g, int variant, std::optional<Rgba> tint) {
        EXPECT_EQ(g.variant, variant);
        EXPECT_EQ(g.tint.has_value(), tint.has_value());
        if (g.tint && tint) {
            EXPECT_EQ(g.tint->resolve(Appearance::light), *tint);
        }
    };
    same(MeetingArchiveDeck::cardGlass(true, true), 7, Rgba{111 / 255.0, 168 / 255.0, 1, 0.3});
    same(MeetingArchiveDeck::cardGlass(true, false), 11, std::nullopt);
    same(MeetingArchiveDeck::cardGlass(false, true), 6, Rgba{111 / 255.0, 168 / 255.0, 1, 0.01});
    same(MeetingArchiveDeck::cardGlass(false, false), 6, Rgba{193 / 255.0, 227 / 255.0, 1, 0.6});
    const std::vector<std::pair<Phase, std::string>> labels{
        {Phase::preparingAudio, "正在处理录音…"},
        {Phase::waitingForLogin, "等待登录"},
        {Phase::creatingJob, "正在上传…"},
        {Phase::uploading, "正在上传…"},
        {Phase::transcribing, "正在识别发言人…"},
        {Phase::mergingTranscript, "正在整理逐字稿…"},
        {Phase::summarizing, "正在生成纪要…"},
        {Phase::publishing, "正在生成纪要…"},
        {Phase::waitingForCredit, "余额不足"},
        {Phase::failedRetryable, "处理失败，录音已保存"},
        {Phase::failedTerminal, "处理失败，录音已保存"},
        {Phase::completed, ""},
    };
    for (const auto& [phase, label] : labels) EXPECT_EQ(MeetingArchiveDeck::statusLabel(phase), label);
}

}  // namespace
}  // namespace sivo
