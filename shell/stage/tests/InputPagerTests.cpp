#include <gtest/gtest.h>

#include <memory>

#include "platform/base/MainLoop.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/InputPager.h"

namespace sivo {
namespace {

using Phase = ui::Event::Phase;
using Event = ui::Event;

class InputPagerTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    ui::HostingView host;
    std::unique_ptr<InputPager> pager = std::make_unique<InputPager>(3);
    std::vector<Animation> changes;

    void SetUp() override {
        host.setRootView(ui::frame(ui::shape({}, Color::clear()), ui::FrameSpec::fixed(400, 300)));
        host.setFrameSize({400, 300});
        pager->onPageChange = [this](const Animation& a) { changes.push_back(a); };
        pager->setHostWindow(host);
        pager->start();
    }
    bool send(const Event& e) { return host.handle(e) == ui::EventDisposition::handled; }
    static Event wheel(double dy) { return Event::wheel({10, 10}, dy); }
    static Event pad(double dy, Phase phase) { return Event::touchpad({10, 10}, dy, phase); }
    static Event coast(double dy) { return Event::momentum({10, 10}, dy, Phase::changed); }
};

TEST_F(InputPagerTest, GesturesAndWheelNotchesFlipPages) {
    struct Case {
        const char* name;
        int startPage;
        std::vector<Event> events;
        std::vector<int> pagesAfter;  // the page after each event
    };
    const Case cases[] = {
        {"a swipe summing to −35 flips once however far it goes",
         0,
         {pad(-10, Phase::began), pad(-25, Phase::changed), pad(-165, Phase::changed), pad(0, Phase::ended)},
         {0, 1, 1, 1}},
        {"the next gesture flips again", 0, {pad(-25, Phase::began), pad(-25, Phase::began)}, {1, 2}},
        {"−19 then +21 goes back", 1, {pad(-19, Phase::began), pad(40, Phase::changed)}, {1, 0}},
        {"momentum after a swipe never flips",
         0,
         {pad(-5, Phase::began), pad(0, Phase::ended), coast(-80), coast(-80)},
         {0, 0, 0, 0}},
        {"a wheel notch of −3 flips at once", 0, {wheel(-3)}, {1}},
        {"−0.4 three times flips on the third", 0, {wheel(-0.4), wheel(-0.4), wheel(-0.4)}, {0, 0, 1}},
        {"a notch up goes back", 2, {wheel(1)}, {1}},
        {"past the last page nothing moves", 2, {wheel(-3), pad(-30, Phase::began)}, {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pager->stop();
        pager->go(c.startPage);
        pager->start();
        changes.clear();
        int flips = 0;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const int before = pager->page();
            EXPECT_TRUE(send(c.events[i]));  // the window's views see no scroll event
            EXPECT_EQ(pager->page(), c.pagesAfter[i]) << "event " << i;
            flips += pager->page() != before;
        }
        EXPECT_EQ(changes.size(), static_cast<std::size_t>(flips));
    }
    pager->go(0);  // every page change glides with the pager's spring
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().kind, Animation::Kind::spring);
    EXPECT_DOUBLE_EQ(changes.back().spring.duration, 0.5);
    EXPECT_DOUBLE_EQ(changes.back().spring.bounce, 1 - 0.86);
}

TEST_F(InputPagerTest, TheOverrideComesFirstAndOtherWindowsAreLeftAlone) {
    bool take = true;
    int asked = 0;
    pager->scrollOverride = [&](const Event&) { return ++asked, take; };
    EXPECT_TRUE(send(wheel(-3)));
    EXPECT_EQ(pager->page(), 0);
    take = false;
    EXPECT_TRUE(send(wheel(-3)));
    EXPECT_EQ(pager->page(), 1);
    EXPECT_EQ(asked, 2);

    ui::HostingView other;
    other.setRootView(ui::shape({}, Color::clear()));
    EXPECT_NE(other.handle(wheel(-3)), ui::EventDisposition::handled);
    EXPECT_EQ(pager->page(), 1);
    EXPECT_EQ(asked, 2);
    // Clicks and keys pass.
    EXPECT_FALSE(send(Event::key(0, "a")));
}

TEST_F(InputPagerTest, OneMonitorWhileStartedAndNoneOnceThePagerIsGone) {
    pager->start();
    EXPECT_TRUE(pager->isMonitoring());
    pager->flip.accum = 0.5;
    pager->stop();
    EXPECT_FALSE(pager->isMonitoring());
    EXPECT_EQ(pager->flip.accum, 0);
    EXPECT_FALSE(send(wheel(-3)));
    pager->flip.accum = 0.5;
    pager->stop();  // without a monitor: only the accumulator
    EXPECT_EQ(pager->flip.accum, 0);
    pager->go(2);
    pager->start();
    EXPECT_EQ(pager->page(), 2);  // the page survives stop and start

    // Released while started: its monitor leaves the window with it.
    pager.reset();
    EXPECT_FALSE(send(wheel(-3)));
}

TEST(InputPagerWindow, AMonitorWaitsForItsWindowAndOutlivesNoWindow) {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    InputPager pager(3);
    pager.start();  // no window yet: nothing installed
    EXPECT_FALSE(pager.isMonitoring());
    {
        ui::HostingView host;
        host.setRootView(ui::shape({}, Color::clear()));
        pager.setHostWindow(host);
        EXPECT_TRUE(pager.isMonitoring());
        host.handle(Event::wheel({1, 1}, -3));
        EXPECT_EQ(pager.page(), 1);
    }
    EXPECT_EQ(pager.hostWindow(), nullptr);
    pager.stop();  // the window went first: the monitor ends quietly
    EXPECT_FALSE(pager.isMonitoring());
}

}  // namespace
}  // namespace sivo
