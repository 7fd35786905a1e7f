#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ui/ViewKit.h"

namespace sivo::ui {
namespace {

ViewPtr box(double w, double h) { return frame(shape({}, Color::black()), FrameSpec::fixed(w, h)); }

class InteractionTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    HostingView host;
    std::vector<std::string> log;

    EventDisposition send(Event::Type type, Point p, std::uint64_t flags = 0) {
        return host.handle(Event::mouse(type, p, flags));
    }
    // Two boxes side by side in a 200 × 100 window: a button on the left, a hover and
    // help area on the right; the rest is background.
    void buttonAndHoverArea() {
        host.setRootBuilder([this] {
            return frame(
                hstack({onTap(box(50, 50), [this] { log.push_back("tap"); }),
                        help(onHover(box(50, 50), [this](bool in) { log.push_back(in ? "enter" : "exit"); }), "帮助")},
                       VAlign::center, 0),
                FrameSpec::fixed(200, 100));
        });
        host.setFrameSize({200, 100});
    }
};

TEST_F(InteractionTest, AButtonActsWhenThePressEndsOnItAndBackgroundPressesMoveTheWindow) {
    buttonAndHoverArea();
    // The boxes sit at x 50…150, y 25…75.
    EXPECT_EQ(send(Event::Type::leftMouseDown, {60, 50}), EventDisposition::handled);
    EXPECT_TRUE(log.empty());
    send(Event::Type::leftMouseUp, {61, 51});
    EXPECT_EQ(log, std::vector<std::string>{"tap"});
    // Pressed, then released elsewhere: no action.
    send(Event::Type::leftMouseDown, {60, 50});
    send(Event::Type::leftMouseUp, {10, 10});
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(send(Event::Type::leftMouseDown, {10, 10}), EventDisposition::windowDrag);
}

TEST_F(InteractionTest, HoverFollowsThePointerAndTheTooltipWaitsForItToRest) {
    buttonAndHoverArea();
    send(Event::Type::mouseMoved, {120, 50});
    send(Event::Type::mouseMoved, {125, 52});
    EXPECT_EQ(log, std::vector<std::string>{"enter"});
    EXPECT_FALSE(host.tooltip());
    loop.advance(HostingView::kTooltipDelay + 0.01);
    ASSERT_TRUE(host.tooltip());
    EXPECT_EQ(host.tooltip()->text, "帮助");
    RecordingCanvas canvas(Appearance::light);
    host.draw(canvas);
    EXPECT_EQ(canvas.items().back().text, "帮助");

    send(Event::Type::mouseMoved, {60, 50});
    EXPECT_EQ(log, (std::vector<std::string>{"enter", "exit"}));
    EXPECT_FALSE(host.tooltip());
    // Leaving before the delay shows nothing.
    send(Event::Type::mouseMoved, {120, 50});
    loop.advance(0.3);
    send(Event::Type::mouseExited, {});
    loop.advance(2);
    EXPECT_FALSE(host.tooltip());
    EXPECT_EQ(log.back(), "exit");
}

TEST_F(InteractionTest, DragsReportTheirTranslationAndSecondaryClicksTheirPlace) {
    std::vector<Vector> moves;
    std::optional<Point> secondary;
    host.setRootView(frame(vstack({onDrag(
                                       box(100, 40), [&](const DragValue& v) { moves.push_back(v.translation()); },
                                       [&](const DragValue& v) {
                                           moves.push_back({-1, v.location.x});
                                       }),
                                   onSecondaryClick(box(100, 40), [&](Point p) { secondary = p; })},
                                  HAlign::center, 0),
                           FrameSpec::fixed(100, 80)));
    host.setFrameSize({100, 80});
    send(Event::Type::leftMouseDown, {10, 10});
    send(Event::Type::leftMouseDragged, {15, 12});
    send(Event::Type::leftMouseDragged, {30, 20});
    send(Event::Type::leftMouseUp, {31, 20});
    EXPECT_EQ(moves, (std::vector<Vector>{{5, 2}, {20, 10}, {-1, 31}}));

    EXPECT_EQ(send(Event::Type::rightMouseDown, {20, 60}), EventDisposition::handled);
    EXPECT_EQ(secondary, (Point{20, 60}));
    secondary.reset();
    send(Event::Type::leftMouseDown, {30, 70}, Event::control);  // a control-click is a secondary click
    EXPECT_EQ(secondary, (Point{30, 70}));
    EXPECT_EQ(send(Event::Type::rightMouseDown, {20, 20}), EventDisposition::ignored);
}

TEST_F(InteractionTest, LocalMonitorsSeeEventsFirstAndMaySwallowThem) {
    buttonAndHoverArea();
    std::vector<Event::Type> seen;
    Subscription first = host.addLocalMonitor([&](const Event& e) {
        seen.push_back(e.type);
        return e.type == Event::Type::scrollWheel;
    });
    int second = 0;
    Subscription next = host.addLocalMonitor([&](const Event&) { return ++second, false; });
    EXPECT_EQ(host.handle(Event::wheel({60, 50}, 3)), EventDisposition::handled);
    EXPECT_EQ(second, 0);  // swallowed before the later monitor
    send(Event::Type::leftMouseDown, {60, 50});
    send(Event::Type::leftMouseUp, {60, 50});
    EXPECT_EQ(second, 2);
    EXPECT_EQ(log, std::vector<std::string>{"tap"});
    first.reset();
    host.handle(Event::wheel({60, 50}, 3));
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(second, 3);
}

TEST_F(InteractionTest, HitTestingCanBeSwitchedOffForASubtree) {
    host.setRootView(
        frame(allowsHitTesting(onTap(box(50, 50), [this] { log.push_back("tap"); }), false), FrameSpec::fixed(50, 50)));
    host.setFrameSize({50, 50});
    EXPECT_EQ(send(Event::Type::leftMouseDown, {25, 25}), EventDisposition::windowDrag);
    EXPECT_FALSE(host.click({25, 25}));
}

TEST_F(InteractionTest, OffsetAndPositionMoveViewsAndAnimateWithTheirKey) {
    auto build = [](double x, double key) {
        return zstack({position(box(20, 20), {x, Animation::easeOut(0.2), key}, Animated::fixed(30)),
                       offset(box(10, 10), Animated::fixed(5), Animated::fixed(-5))});
    };
    host.setRootView(build(50, 0));
    host.setFrameSize({200, 100});
    const auto& placed = *host.rootView()->children()[0];
    EXPECT_EQ(placed.children()[0]->frame(), Rect(40, 20, 20, 20));
    EXPECT_EQ(host.rootView()->children()[1]->children()[0]->frame(), Rect(100, 40, 10, 10));
    host.setRootView(build(150, 1));
    loop.advance(0.1);
    const double midway = host.rootView()->children()[0]->children()[0]->frame().midX();
    EXPECT_GT(midway, 50);
    EXPECT_LT(midway, 150);
    loop.advance(0.3);
    EXPECT_DOUBLE_EQ(host.rootView()->children()[0]->children()[0]->frame().midX(), 150);
}

class TextSelectionTest : public InteractionTest {};

TEST_F(TextSelectionTest, DraggingSelectsAndControlCCopiesToThePasteboard) {
    host.setRootView(frame(text("你好 world", Font::system(12), Color::primary(), TextStyle{true, 0, 0, true}),
                           FrameSpec::fixed(300, 40, Alignment::topLeading())));
    host.setFrameSize({300, 40});
    const auto& t = static_cast<const TextView&>(*host.rootView()->children()[0]);
    const Rect f = t.frame();
    const double y = f.minY() + f.height() / 2;
    send(Event::Type::leftMouseDown, {f.minX() + 0.5, y});
    send(Event::Type::leftMouseDragged, {f.maxX() + 20, y});
    send(Event::Type::leftMouseUp, {f.maxX() + 20, y});
    EXPECT_EQ(host.selectedText(), "你好 world");
    const auto before = Pasteboard::general().changeCount();
    EXPECT_EQ(host.handle(Event::key(8, "c", Event::control)), EventDisposition::handled);
    EXPECT_EQ(Pasteboard::general().string(), "你好 world");
    EXPECT_GT(Pasteboard::general().changeCount(), before);
    RecordingCanvas canvas(Appearance::light);
    host.draw(canvas);
    EXPECT_EQ(canvas.items().front().op, "fill");  // the selection under the text

    // A press elsewhere clears it; Ctrl+C then copies nothing.
    send(Event::Type::leftMouseDown, {299, 39});
    EXPECT_EQ(host.selectedText(), "");
    EXPECT_EQ(host.handle(Event::key(8, "c", Event::control)), EventDisposition::ignored);
}

TEST(TextViewLines, WrapsToTheOfferedWidthAndStopsAtTheLineLimitWithAnEllipsis) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    HostingView host;
    const std::string words = "one two three four five six seven eight nine ten eleven twelve";
    auto column = [&](TextStyle style) {
        return frame(vstack({text(words, Font::system(12), Color::primary(), style)}, HAlign::leading, 0),
                     FrameSpec::fixed(80, 400, Alignment::topLeading()));
    };
    host.setRootView(column(TextStyle{true}));
    host.setFrameSize({80, 400});
    auto textView = [&] { return static_cast<const TextView*>(host.rootView()->findAll("text").front()); };
    const int lines = textView()->layout().lineCount();
    EXPECT_GE(lines, 4);
    EXPECT_LE(textView()->frame().width(), 80);
    const double oneLine = TextLayout::lineHeight(Font::system(12));
    EXPECT_NEAR(textView()->frame().height(), lines * oneLine, 1);

    host.setRootView(column(TextStyle{true, 2}));
    EXPECT_EQ(textView()->layout().lineCount(), 2);
    EXPECT_TRUE(textView()->layout().isTruncated());
    EXPECT_NEAR(textView()->frame().height(), 2 * oneLine, 1);

    host.setRootView(column(TextStyle{true, 2, 6}));
    EXPECT_NEAR(textView()->frame().height(), 2 * oneLine + 6, 1);

    // Line breaks in the text are kept.
    host.setRootView(frame(text("a\nb\nc", Font::system(12), Color::primary(), TextStyle{true}),
                           FrameSpec::fixed(80, 400, Alignment::topLeading())));
    EXPECT_EQ(textView()->layout().lineCount(), 3);
}

}  // namespace
}  // namespace sivo::ui
