#include <gtest/gtest.h>

#include "platform/base/MainLoop.h"
#include "platform/ui/ViewKit.h"
#include "shell/archive/DeckScroll.h"

namespace sivo {
namespace {

using Phase = ui::Event::Phase;

class DeckScrollTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    ui::HostingView host;
    DeckScroll scroll;
    std::vector<Animation::Kind> changes;

    void SetUp() override {
        host.setRootView(ui::frame(ui::shape({}, Color::clear()), ui::FrameSpec::fixed(400, 300)));
        host.setFrameSize({400, 300});
        scroll.count = 30;  // five pages
        scroll.hovering = true;
        scroll.onPageChange = [this](const Animation& a) { changes.push_back(a.kind); };
        scroll.setHostWindow(host);
        scroll.start();
    }
    bool send(const ui::Event& e) { return host.handle(e) == ui::EventDisposition::handled; }
    ui::Event wheel(double dy) { return ui::Event::wheel({10, 10}, dy); }
    ui::Event pad(double dy, Phase phase) { return ui::Event::touchpad({10, 10}, dy, phase); }
};

TEST(DeckScrollPages, CountClampAndShiftWithinTheEnds) {
    DeckScroll s;
    struct Case {
        int count, pages;
    };
    for (const Case c : {Case{0, 1}, Case{6, 1}, Case{7, 2}, Case{13, 3}, Case{73, 13}}) {
        s.count = c.count;
        EXPECT_EQ(s.pageCount(), c.pages) << c.count;
    }
    s.count = 13;
    s.page = 2;
    s.shift(+1);
    EXPECT_EQ(s.page, 2);  // at the end: nothing
    s.shift(-5);
    EXPECT_EQ(s.page, 0);
    s.page = 7;
    s.clamp();
    EXPECT_EQ(s.page, 2);
    s.count = 0;
    s.clamp();
    EXPECT_EQ(s.page, 0);
}

TEST_F(DeckScrollTest, WheelNotchesAccumulateToOnePageAndAnOppositeNotchGoesBack) {
    EXPECT_TRUE(send(wheel(-0.5)));
    EXPECT_EQ(scroll.page, 0);
    EXPECT_TRUE(send(wheel(-0.5)));
    EXPECT_EQ(scroll.page, 1);
    EXPECT_EQ(scroll.flip.accum, 0);
    EXPECT_TRUE(send(wheel(3)));
    EXPECT_EQ(scroll.page, 0);
    EXPECT_EQ(scroll.flip.accum, 0);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], Animation::Kind::spring);
}

TEST_F(DeckScrollTest, AGestureTurnsOnePageOnceItsSumReachesTwentyAndMomentumDoesNothing) {
    send(pad(0, Phase::began));
    send(pad(-12, Phase::changed));
    EXPECT_EQ(scroll.page, 0);
    send(pad(-8, Phase::changed));
    EXPECT_EQ(scroll.page, 1);
    // However long the swipe goes on, no second page.
    for (int i = 0; i < 10; ++i) send(pad(-30, Phase::changed));
    send(pad(0, Phase::ended));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(send(ui::Event::momentum({10, 10}, -40, Phase::changed)));
    EXPECT_EQ(scroll.page, 1);
    // A short swipe turns none; the next starts from zero.
    send(pad(0, Phase::began));
    send(pad(-19, Phase::changed));
    send(pad(0, Phase::ended));
    EXPECT_EQ(scroll.page, 1);
    send(pad(0, Phase::began));
    send(pad(25, Phase::changed));
    EXPECT_EQ(scroll.page, 0);
}

TEST_F(DeckScrollTest, EventsPassWhenThePointerIsOutsideOrThePagerStopped) {
    scroll.hovering = false;
    EXPECT_FALSE(send(wheel(-3)));
    EXPECT_EQ(scroll.page, 0);
    scroll.hovering = true;
    scroll.start();  // a second start installs no second monitor
    EXPECT_TRUE(send(wheel(-3)));
    EXPECT_EQ(scroll.page, 1);
    scroll.flip.accum = 0.5;
    scroll.flip.gestureFired = true;
    scroll.stop();
    EXPECT_FALSE(scroll.isMonitoring());
    EXPECT_EQ(scroll.flip.accum, 0);
    EXPECT_FALSE(scroll.flip.gestureFired);
    EXPECT_FALSE(send(wheel(-3)));
    scroll.stop();  // without a monitor: only the accumulator
    // Another window's events never reach this pager.
    ui::HostingView other;
    other.setRootView(ui::shape({}, Color::clear()));
    scroll.start();
    EXPECT_NE(other.handle(wheel(-3)), ui::EventDisposition::handled);
    EXPECT_EQ(scroll.page, 1);
}

}  // namespace
}  // namespace sivo
