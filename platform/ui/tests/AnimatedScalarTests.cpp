// Views that move with a number: content rebuilt for every interpolated value, and
// turned views that the pointer reaches through their rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/ui/ViewKit.h"

namespace sivo::ui {
namespace {

class AnimatedScalarTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    HostingView host;

    static ViewPtr box(double w, double h) { return frame(shape({}, Color::black()), FrameSpec::fixed(w, h)); }
    void click(Point p) {
        host.handle(Event::mouse(Event::Type::leftMouseDown, p));
        host.handle(Event::mouse(Event::Type::leftMouseUp, p));
    }
};

TEST_F(AnimatedScalarTest, ContentIsRebuiltForEveryInterpolatedValue) {
    // The content's width is the value itself: a layout that only a rebuild moves.
    double target = 10;
    std::vector<double> built;
    host.setRootBuilder([&] {
        return animatedScalar({target, Animation::linear(1), target}, [&](double v) {
            built.push_back(v);
            return frame(box(v, 10), FrameSpec::fixed(200, 10, Alignment::topLeading()));
        });
    });
    host.setFrameSize({200, 10});
    auto scalar = [&]() -> const AnimatedScalar& { return static_cast<const AnimatedScalar&>(*host.rootView()); };
    auto contentWidth = [&] { return host.rootView()->findAll("shape").at(0)->frame().width(); };
    EXPECT_EQ(scalar().currentValue(), 10);
    EXPECT_EQ(contentWidth(), 10);
    EXPECT_FALSE(host.isAnimating());

    target = 110;
    host.rebuild();
    loop.advance(0.5);
    EXPECT_NEAR(scalar().currentValue(), 60, 1);
    EXPECT_NEAR(contentWidth(), scalar().currentValue(), 1e-9);
    EXPECT_NEAR(host.rootView()->dump()["value"].get<double>(), scalar().currentValue(), 0.001);

    // Every frame of the motion saw a value of its own, rising to the target.
    const std::size_t before = built.size();
    loop.advance(0.6);
    EXPECT_EQ(scalar().currentValue(), 110);
    EXPECT_EQ(contentWidth(), 110);
    EXPECT_GT(built.size() - before, 30u);
    EXPECT_TRUE(std::is_sorted(built.begin() + 1, built.end()));
    EXPECT_FALSE(host.isAnimating());
    EXPECT_EQ(loop.pendingTimers(), 0u);

    // At rest a layout for another reason keeps the content built for the value.
    const std::size_t settled = built.size();
    host.setFrameSize({210, 10});
    EXPECT_EQ(built.size(), settled);
}

TEST_F(AnimatedScalarTest, ARotatedViewDrawsAndTakesClicksWhereItWasTurnedTo) {
    int taps = 0;
    // A 40 × 10 bar in the middle of a 40 × 40 frame, turned a quarter about its centre.
    host.setRootView(
        frame(rotationEffect(onTap(box(40, 10), [&] { ++taps; }), 90), FrameSpec::fixed(40, 40, Alignment::center())));
    host.setFrameSize({40, 40});
    click({20, 5});  // top of the upright bar
    EXPECT_EQ(taps, 1);
    click({5, 20});  // where the bar lay before
    EXPECT_EQ(taps, 1);
    CairoCanvas pixels({40, 40}, 1, Appearance::light);
    host.draw(pixels);
    EXPECT_EQ(pixels.pixel(20, 2).a, 1);
    EXPECT_EQ(pixels.pixel(2, 20).a, 0);
}

}  // namespace
}  // namespace sivo::ui
