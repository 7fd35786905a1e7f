#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ui/ViewKit.h"

namespace sivo::ui {
namespace {

RichTextStyle bodyStyle() { return {Font::system(12), FontSlant::upright, Color::secondary(), false, false, ""}; }

RichParagraph para(std::vector<RichTextRun> runs, double spacingBefore = 0) {
    RichParagraph p;
    p.runs = std::move(runs);
    p.style = bodyStyle();
    p.spacingBefore = spacingBefore;
    return p;
}

RichTextRun plain(std::string text) { return {std::move(text), bodyStyle()}; }

RichTextRun linked(std::string text, std::string target) {
    RichTextStyle s = bodyStyle();
    s.underline = true;
    s.link = std::move(target);
    return {std::move(text), s};
}

class RichTextViewTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    HostingView host;
    std::vector<std::string> opened;
    std::vector<Cursor> cursors;

    EventDisposition send(Event::Type type, Point p) { return host.handle(Event::mouse(type, p)); }
    void click(Point p) {
        send(Event::Type::leftMouseDown, p);
        send(Event::Type::leftMouseUp, p);
    }
    void drag(Point from, Point to) {
        send(Event::Type::leftMouseDown, from);
        send(Event::Type::leftMouseDragged, to);
        send(Event::Type::leftMouseUp, to);
    }

    // A page of three texts in one selection group, padded by 20: a title, rich
    // text of two paragraphs with a link, and a last line.
    void page(bool selectable = true) {
        host.setRootBuilder([this, selectable] {
            RichText rich{{para({plain("甲乙丙 "), linked("链接", "https://example.com/x"), plain(" 丁戊")}),
                           para({plain("第二段")}, 8)}};
            auto column = vstack(
                {text("标题", Font::system(13, FontWeight::semibold), Color::primary(), TextStyle{true, 0, 0, true}),
                 richText(rich, selectable, [this](const std::string& t) { opened.push_back(t); }),
                 text("末行", Font::system(12), Color::secondary(), TextStyle{true, 0, 0, true})},
                HAlign::leading, 20);
            FrameSpec wide;
            wide.maxWidth = std::numeric_limits<double>::infinity();
            wide.alignment = Alignment::topLeading();
            return textSelectionGroup(padding(frame(column, wide), EdgeInsets{20, 20, 20, 20}));
        });
        host.setCursorHandler([this](Cursor c) { cursors.push_back(c); });
        host.setFrameSize({300, 240});
    }
    const View& at(const char* kind, std::size_t i = 0) { return *host.rootView()->findAll(kind).at(i); }
    const RichTextView& rich() { return static_cast<const RichTextView&>(at("richText")); }
    Rect linkRect() {
        const auto runs = rich().layout().placedRuns();
        const Rect local = runs.at(1).rects.at(0);
        return local.offsetBy(rich().frame().minX(), rich().frame().minY());
    }
};

TEST_F(RichTextViewTest, OneSelectionRunsAcrossTheTextsOfAGroupInEitherDirection) {
    page();
    const Rect title = at("text", 0).frame(), last = at("text", 1).frame();
    const Point fromTitle{title.minX() + 1, title.midY()}, intoLast{last.minX() + 13, last.midY()};

    drag(fromTitle, intoLast);
    const std::string expected = "标题\n甲乙丙 链接 丁戊\n第二段\n末";
    EXPECT_EQ(host.selectedText(), expected);
    EXPECT_EQ(rich().selection(), std::make_pair(std::size_t{0}, rich().selectableText().size()));
    EXPECT_EQ(host.handle(Event::key(8, "c", Event::control)), EventDisposition::handled);
    EXPECT_EQ(Pasteboard::general().string(), expected);

    // Backwards gives the same text; a drag that ends in the padding below takes all.
    drag(intoLast, fromTitle);
    EXPECT_EQ(host.selectedText(), expected);
    drag(fromTitle, {150, 235});
    EXPECT_EQ(host.selectedText(), "标题\n甲乙丙 链接 丁戊\n第二段\n末行");

    // A press in the space between two texts starts at the next one's start.
    const Rect r = rich().frame();
    drag({r.minX() + 40, r.minY() - 10}, {r.maxX(), r.maxY() - 2});
    EXPECT_EQ(host.selectedText(), "甲乙丙 链接 丁戊\n第二段");
    RecordingCanvas canvas(Appearance::light);
    host.draw(canvas);
    const auto& items = canvas.items();
    const auto firstRun = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.text == "甲乙丙 "; });
    ASSERT_NE(firstRun, items.end());
    EXPECT_EQ(std::prev(firstRun)->op, "fill") << "the highlight under the rich text";

    // A plain click leaves nothing to copy, and copying then does nothing.
    click({r.minX() + 5, r.minY() + 5});
    EXPECT_EQ(host.selectedText(), "");
    EXPECT_EQ(host.handle(Event::key(8, "c", Event::control)), EventDisposition::ignored);
}

TEST_F(RichTextViewTest, TheHandShowsOverLinksAndAClickOpensOnlyTheLinkUnderIt) {
    page();
    const Rect link = linkRect();
    send(Event::Type::mouseMoved, {link.midX(), link.midY()});
    EXPECT_EQ(host.cursor(), Cursor::pointingHand);
    send(Event::Type::mouseMoved, {link.minX() - 20, link.midY()});
    EXPECT_EQ(host.cursor(), Cursor::arrow);
    EXPECT_EQ(cursors, (std::vector<Cursor>{Cursor::pointingHand, Cursor::arrow}));

    click({link.midX(), link.midY()});
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/x"});
    click({link.minX() - 20, link.midY()});
    click({link.maxX() + 150, link.midY()});
    // A drag that starts on the link selects instead.
    drag({link.midX(), link.midY()}, {link.maxX() + 40, link.midY()});
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(host.selectedText().empty());

    // Text that cannot be selected still opens its links.
    page(false);
    click({linkRect().midX(), linkRect().midY()});
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(RichTextViewTest, TheLayoutDumpShowsParagraphsAndTheirStyledRuns) {
    page();
    const nlohmann::json dump = rich().dump();
    const nlohmann::json* r = &dump;
    EXPECT_EQ(dump["kind"], "richText");
    ASSERT_EQ((*r)["paragraphs"].size(), 2u);
    EXPECT_EQ((*r)["paragraphs"][0]["runs"][1]["link"], "https://example.com/x");
    EXPECT_EQ((*r)["paragraphs"][0]["runs"][1]["underline"], true);
    EXPECT_EQ((*r)["paragraphs"][1]["runs"][0]["text"], "第二段");
}

TEST(ProgressViewTest, TheSpinnerTurnsWhileShownAndStopsTheFramesWhenGone) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    HostingView host;
    bool shown = true;
    host.setRootBuilder([&] { return shown ? progressSpinner(16) : spacer(); });
    host.setFrameSize({40, 40});
    ASSERT_TRUE(host.isAnimating());
    auto spinner = [&] { return static_cast<const ProgressView&>(*host.rootView()); };
    const int first = spinner().leadingSpoke();
    loop.advance(1.0 / ProgressView::kSpokes + 0.01);
    EXPECT_EQ(spinner().leadingSpoke(), (first + 1) % ProgressView::kSpokes);
    RecordingCanvas canvas(Appearance::light);
    host.draw(canvas);
    EXPECT_EQ(canvas.items().size(), static_cast<std::size_t>(ProgressView::kSpokes));
    shown = false;
    host.rebuild();
    EXPECT_FALSE(host.isAnimating());
}

}  // namespace
}  // namespace sivo::ui
