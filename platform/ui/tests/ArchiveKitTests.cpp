// The kit pieces of the meeting archive: pointer tracking in a view's coordinates,
// transforms with hit-testing through them, z-order, gradient masks, insertion and
// removal transitions, context menus and alerts in the window.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"
#include "testing/graphics/CanvasDifference.h"

namespace sivo::ui {
namespace {

class ArchiveKitTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    HostingView host;

    ViewPtr box(double w, double h, Color c = Color::white(1)) { return frame(shape({}, c), FrameSpec::fixed(w, h)); }
    void click(Point p) {
        host.handle(Event::mouse(Event::Type::leftMouseDown, p));
        host.handle(Event::mouse(Event::Type::leftMouseUp, p));
    }
};

TEST_F(ArchiveKitTest, PointerTrackingReportsLocalPositionsAndTheLeaving) {
    std::vector<std::optional<Point>> seen;
    host.setRootView(padding(onContinuousHover(box(100, 50), [&](std::optional<Point> p) { seen.push_back(p); }),
                             EdgeInsets{20, 30, 0, 0}));
    host.setFrameSize({200, 100});
    const Rect area = host.rootView()->findAll("pointerTracking")[0]->frame();
    host.handle(Event::mouse(Event::Type::mouseMoved, {area.minX() + 10, area.minY() + 5}));
    host.handle(Event::mouse(Event::Type::mouseMoved, {area.minX() + 60, area.minY() + 40}));
    host.handle(Event::mouse(Event::Type::mouseMoved, {area.maxX() + 20, area.minY()}));
    host.handle(Event::mouse(Event::Type::mouseMoved, {area.minX() + 1, area.minY() + 1}));
    host.handle(Event::mouse(Event::Type::mouseExited, {}));
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], (Point{10, 5}));
    EXPECT_EQ(seen[1], (Point{60, 40}));
    EXPECT_FALSE(seen[2]);
    EXPECT_EQ(seen[3], (Point{1, 1}));
    EXPECT_FALSE(seen[4]);
}

TEST_F(ArchiveKitTest, ClicksReachAShearedViewThroughItsTransformAndZOrderDecidesOverlaps) {
    int back = 0, front = 0, sheared = 0;
    // y' = y + x: the box's right half moves down.
    auto skewed = transformEffect(onTap(box(40, 20), [&] { ++sheared; }), Transform{1, 1, 0, 1, 0, 0});
    host.setRootView(zstack({zIndex(onTap(box(100, 100), [&] { ++front; }), 2), onTap(box(100, 100), [&] { ++back; }),
                             zIndex(frame(skewed, FrameSpec::fixed(100, 100, Alignment::topLeading())), 3)},
                            Alignment::topLeading()));
    host.setFrameSize({100, 100});
    const Point origin = host.rootView()->frame().origin;
    click({origin.x + 35, origin.y + 40});  // under the sheared box's right end
    EXPECT_EQ(sheared, 1);
    click({origin.x + 35, origin.y + 5});  // where the box was before the shear
    EXPECT_EQ(sheared, 1);
    EXPECT_EQ(front, 1);
    EXPECT_EQ(back, 0);
}

TEST_F(ArchiveKitTest, AGradientMaskFadesTheViewTowardsItsEnd) {
    host.setRootView(
        gradientMask(box(100, 100, Color::black(1)), {{0, Color::black(1)}, {1, Color::black(0)}}, {0, 0}, {1, 0}));
    host.setFrameSize({100, 100});
    CairoCanvas pixels({100, 100}, 1, Appearance::light);
    host.draw(pixels);
    const Image image = pixels.image();
    auto alpha = [&](int x, int y) { return (image.data()[y * image.pixelWidth() + x] >> 24) / 255.0; };
    EXPECT_GT(alpha(5, 50), 0.9);
    EXPECT_LT(alpha(95, 50), 0.1);
    RecordingCanvas recording(Appearance::light);
    host.draw(recording);
    const auto list = recording.displayList();
    EXPECT_EQ(list[0]["op"], "mask");
}

// A wipe's mask leaves one side clear: what lies there is clipped away before it is
// drawn (the view below sees the clip), and the pixels stay those of the masked
// layer drawn whole, the edge at a fraction of a pixel, either way along either axis.
TEST_F(ArchiveKitTest, AWipesClearSideIsClippedAwayAndItsPixelsStay) {
    const Size size{120, 40};
    const Color clear = Color::black(0), shown = Color::black(1);
    const std::vector<GradientStop> clearFirst{{0, clear}, {0.37, clear}, {0.37, shown}, {1, shown}};
    const std::vector<GradientStop> clearLast{{0, shown}, {0.37, shown}, {0.37, clear}, {1, clear}};
    struct Case {
        const char* what;
        std::vector<GradientStop> stops;
        UnitPoint start, end;
        // Which end of the view's visible box the clip sets, and where (in points).
        bool level, clipsLow;
        double edge;
    };
    const Case cases[] = {
        {"left clear", clearFirst, {0, 0.5}, {1, 0.5}, true, true, 44.4},
        {"right clear", clearLast, {0, 0.5}, {1, 0.5}, true, false, 44.4},
        {"right clear, mask reversed", clearFirst, {1, 0.5}, {0, 0.5}, true, false, 75.6},
        {"top clear", clearFirst, {0.5, 0}, {0.5, 1}, false, true, 14.8},
    };
    const auto paint = [size](Canvas& c) {
        for (int i = 0; i < 24; ++i) {
            const double t = i / 24.0;
            c.fill(Path::rect(Rect(t * size.width, t * size.height, size.width / 24, size.height - t * size.height)),
                   Color::srgb(t, 1 - t, 0.5, 1));
        }
    };
    for (const Case& c : cases)
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(int(scale)) + "x");
            std::optional<Rect> seen;
            host.setRootView(gradientMask(canvas(
                                              [&](Canvas& k, Size) {
                                                  seen = k.visibleBounds();
                                                  paint(k);
                                              },
                                              size),
                                          c.stops, c.start, c.end));
            host.setFrameSize(size);
            CairoCanvas drawn(size, scale, Appearance::light), whole(size, scale, Appearance::light);
            host.draw(drawn);
            LayerStyle style;
            const auto at = [&](UnitPoint u) { return Point{u.x * size.width, u.y * size.height}; };
            style.mask = Gradient::linear(c.stops, at(c.start), at(c.end));
            whole.beginLayer(style);
            paint(whole);
            whole.endLayer();
            EXPECT_LE(testing::largestDifference(drawn, whole), 0.5 / 255);
            ASSERT_TRUE(seen.has_value());
            // Within a few pixels (the clip stands a point off, and a layer pads).
            const double end = c.clipsLow ? (c.level ? seen->minX() : seen->minY()) : seen->maxX();
            EXPECT_NEAR(end, c.edge, 5);
        }
}

TEST_F(ArchiveKitTest, TransitionsRunWhenChildrenComeAndGoButNotOnFirstShow) {
    std::vector<std::string> ids{"a", "b"};
    bool tapped = false;
    host.setRootBuilder([&] {
        std::vector<ViewPtr> children;
        for (const auto& i : ids)
            children.push_back(transition(onTap(box(50, 50), [&] { tapped = true; }), Transition{0.5, 0}, i));
        return transitionStack(std::move(children), Alignment::topLeading(), Animation::easeOut(0.2));
    });
    host.setFrameSize({50, 50});
    auto presence = [&](const std::string& identity) {
        for (const View* v : host.rootView()->findAll("transition"))
            if (v->identity() == identity) return static_cast<const TransitionView*>(v)->presence();
        return -1.0;
    };
    EXPECT_EQ(presence("a"), 1);
    ids = {"b", "c"};
    host.rebuild();
    EXPECT_EQ(presence("c"), 0);
    const auto* stack = static_cast<const TransitionStackView*>(host.rootView().get());
    ASSERT_EQ(stack->leaving().size(), 1u);
    EXPECT_EQ(stack->leaving()[0]->identity(), "a");
    loop.advance(0.1);
    EXPECT_GT(presence("c"), 0);
    EXPECT_LT(presence("c"), 1);
    loop.advance(0.5);
    EXPECT_EQ(presence("c"), 1);
    host.rebuild();
    EXPECT_TRUE(static_cast<const TransitionStackView*>(host.rootView().get())->leaving().empty());
    click(host.rootView()->frame().origin);
    EXPECT_TRUE(tapped);
}

TEST_F(ArchiveKitTest, AContextMenuOpensAtThePointerAndAnAlertTakesTheWindowUntilAnswered) {
    std::vector<int> answers;
    int chosen = 0;
    host.setRootView(contextMenu(box(200, 150), [&] {
        return std::vector<MenuItem>{MenuItem::button(
            "删除", [&] { ++chosen; }, true)};
    }));
    host.setFrameSize({200, 150});
    host.handle(Event::mouse(Event::Type::rightMouseDown, {40, 30}));
    ASSERT_TRUE(host.menu());
    EXPECT_EQ(host.menu()->frame().minX(), 40);
    const Rect item = host.menu()->itemRect(0);
    click({item.midX(), item.midY()});
    EXPECT_EQ(chosen, 1);

    Alert alert;
    alert.messageText = "删除？";
    alert.buttons = {"删除", "取消"};
    alert.completion = [&](int code) { answers.push_back(code); };
    host.runModal(alert);
    ASSERT_TRUE(host.alert());
    // Nothing else gets through: a secondary click opens no menu.
    host.handle(Event::mouse(Event::Type::rightMouseDown, {40, 30}));
    EXPECT_FALSE(host.menu());
    const Rect second = host.alert()->buttonRect(1);
    click({second.midX(), second.midY()});
    host.runModal(alert);
    host.handle(Event::key(36, "\r"));  // Return: the first button
    host.runModal(alert);
    host.handle(Event::key(53, "\x1b"));  // Escape: 取消
    EXPECT_EQ(answers, (std::vector<int>{1001, 1000, 1001}));
    EXPECT_FALSE(host.alert());
}

}  // namespace
}  // namespace sivo::ui
