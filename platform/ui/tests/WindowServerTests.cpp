#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"
#include "platform/ui/WindowServer.h"
#include "testing/doubles/TempFolder.h"

namespace sivo {
namespace {

class WindowServerTest : public ::testing::Test {
protected:
    void TearDown() override { WindowServer::shared().reset(); }
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
};

TEST_F(WindowServerTest, StartsWithOneDefaultScreenAndTakesScreensFromTests) {
    auto& server = WindowServer::shared();
    ASSERT_EQ(server.screens().size(), 1u);
    EXPECT_EQ(server.screens()[0].frame, Rect(0, 0, 1440, 900));
    EXPECT_EQ(server.screens()[0].visibleFrame, Rect(0, 0, 1440, 875));
    EXPECT_EQ(server.mainScreen(), server.screens()[0]);

    const Screen second{Rect(1440, 0, 1920, 1080), Rect(1440, 0, 1920, 1055)};
    server.setScreens({second, WindowServer::defaultScreen()});
    EXPECT_EQ(server.mainScreen()->frame.minX(), 1440);
    server.setScreens({});
    EXPECT_FALSE(server.mainScreen().has_value());
    server.setMouseLocation({12, 34});
    EXPECT_EQ(server.mouseLocation(), (Point{12, 34}));
}

TEST_F(WindowServerTest, PanelsOrderInFrontAndOut) {
    Panel a(Rect(0, 0, 10, 10), window::kStyleNonactivatingPanel, true);
    Panel b(Rect(0, 0, 10, 10), window::kStyleNonactivatingPanel, true);
    EXPECT_FALSE(a.isVisible());
    a.orderFrontRegardless();
    b.orderFrontRegardless();
    EXPECT_EQ(WindowServer::shared().visiblePanels(), (std::vector<Panel*>{&b, &a}));
    a.orderFrontRegardless();
    EXPECT_EQ(WindowServer::shared().visiblePanels(), (std::vector<Panel*>{&a, &b}));
    b.orderOut();
    EXPECT_EQ(WindowServer::shared().visiblePanels(), (std::vector<Panel*>{&a}));
}

// A panel update made while an answer is owed waits for the next frame, only the
// latest per key; whoever reads the panels sooner sees them updated.
TEST_F(WindowServerTest, DeferredUpdatesRunAtTheFlushOrWhenThePanelsAreRead) {
    auto& server = WindowServer::shared();
    Panel a(Rect(0, 0, 10, 10), window::kStyleNonactivatingPanel, true);
    Panel b(Rect(20, 0, 10, 10), window::kStyleNonactivatingPanel, true);
    std::vector<std::string> ran;
    server.update(&a, [&] { ran.push_back("at once"); });
    EXPECT_EQ(ran, std::vector<std::string>{"at once"});
    ran.clear();
    {
        WindowServer::DeferredUpdates later;
        server.update(&a, [&] {
            ran.push_back("a shown");
            a.orderFrontRegardless();
        });
        server.update(&b, [&] {
            ran.push_back("b shown");
            b.orderFrontRegardless();
        });
        server.update(&a, [&] {
            ran.push_back("a hidden");
            a.orderOut();
        });
    }
    EXPECT_TRUE(ran.empty());
    loop.advance(FrameTimer::kInterval / 2);
    EXPECT_FALSE(b.isVisible());
    loop.advance(FrameTimer::kInterval / 2);  // the next frame
    EXPECT_EQ(ran, (std::vector<std::string>{"a hidden", "b shown"}));
    ran.clear();
    server.flushUpdates();
    loop.advance(1);
    EXPECT_TRUE(ran.empty());

    // An update made at once (the client lost the focus) outdates the one kept.
    {
        WindowServer::DeferredUpdates later;
        server.update(&b, [&] { b.orderFrontRegardless(); });
    }
    server.update(&b, [&] { b.orderOut(); });
    loop.advance(FrameTimer::kInterval);
    EXPECT_FALSE(b.isVisible());

    for (const bool byClick : {false, true}) {
        b.orderOut();
        {
            WindowServer::DeferredUpdates later;
            server.update(&b, [&] { b.orderFrontRegardless(); });
        }
        if (byClick)
            EXPECT_EQ(server.click({25, 5}), &b);
        else
            EXPECT_EQ(server.visiblePanels(), std::vector<Panel*>{&b});
    }
}

TEST_F(WindowServerTest, AlphaAnimationRunsOnFramesAndCompletesAtItsEndEvenWhenInterrupted) {
    Panel panel(Rect(0, 0, 10, 10), 0, true);
    int completions = 0;
    panel.animateAlpha(0, 0.2, [&] { ++completions; });
    EXPECT_TRUE(panel.isAnimatingAlpha());
    loop.advance(0.1);
    EXPECT_NEAR(panel.alpha(), 0.5, 0.05);
    loop.advance(0.11);
    EXPECT_EQ(panel.alpha(), 0);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(loop.pendingTimers(), 0u);

    // Setting the alpha stops the motion; the completion still comes on time.
    panel.setAlpha(1);
    panel.animateAlpha(0, 0.2, [&] { ++completions; });
    loop.advance(0.05);
    panel.setAlpha(1);
    loop.advance(0.1);
    EXPECT_EQ(panel.alpha(), 1);
    EXPECT_EQ(completions, 1);
    loop.advance(0.06);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(panel.alpha(), 1);
    EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(WindowServerTest, ContentFollowsTheFrameAndRendersAtThePanelsAlpha) {
    Panel panel(Rect(), window::kStyleNonactivatingPanel, true);
    auto host = std::make_shared<ui::HostingView>();
    host->setRootView(ui::shape({}, Color::black()));
    panel.setContentView(host);
    panel.setFrame(Rect(100, 200, 30, 20));
    EXPECT_EQ(host->frameSize(), (Size{30, 20}));
    panel.setFrameOrigin({5, 6});
    EXPECT_EQ(panel.frame(), Rect(5, 6, 30, 20));
    panel.setAlpha(0.25);
    RecordingCanvas canvas(Appearance::light);
    panel.render(canvas);
    ASSERT_EQ(canvas.items().size(), 1u);
    EXPECT_EQ(canvas.items()[0].bounds, Rect(0, 0, 30, 20));
    EXPECT_EQ(canvas.items()[0].opacity, 0.25);
    EXPECT_EQ(panel.dump()["frame"]["x"], 5.0);

    testing::TempFolder folder;
    ASSERT_TRUE(panel.writePng(folder.path() / "panel.png", 1).ok());
    cairo_surface_t* png = cairo_image_surface_create_from_png((folder.path() / "panel.png").c_str());
    EXPECT_EQ(cairo_image_surface_get_width(png), 30);
    EXPECT_EQ(cairo_image_surface_get_height(png), 20);
    cairo_surface_destroy(png);
}

TEST_F(WindowServerTest, AClickGoesToTheFrontmostPanelUnderItInItsOwnCoordinates) {
    std::vector<std::string> taps;
    // A panel at (100, 200) of 100 × 60: a top row of 30 points and a bottom row.
    auto rows = [&](std::string name) {
        auto host = std::make_shared<ui::HostingView>();
        host->setRootView(ui::vstack({ui::onTap(ui::frame(ui::shape({}, Color::black()), ui::FrameSpec::fixed(100, 30)),
                                                [&taps, name] { taps.push_back(name + ":top"); }),
                                      ui::onTap(ui::frame(ui::shape({}, Color::black()), ui::FrameSpec::fixed(100, 30)),
                                                [&taps, name] { taps.push_back(name + ":bottom"); })},
                                     ui::HAlign::center, 0));
        return host;
    };
    Panel back(Rect(), window::kStyleNonactivatingPanel, true), front(Rect(), window::kStyleNonactivatingPanel, true);
    back.setContentView(rows("back"));
    front.setContentView(rows("front"));
    back.setFrame(Rect(100, 200, 100, 60));
    front.setFrame(Rect(150, 200, 100, 60));
    back.orderFrontRegardless();
    front.orderFrontRegardless();

    // y grows upward on screen: 250 is in the panels' top row, 210 in the bottom one.
    EXPECT_EQ(WindowServer::shared().click({120, 250}), &back);
    EXPECT_EQ(WindowServer::shared().click({160, 210}), &front);
    EXPECT_EQ(WindowServer::shared().mouseLocation(), (Point{160, 210}));
    front.orderOut();
    EXPECT_EQ(WindowServer::shared().click({160, 210}), &back);
    EXPECT_EQ(WindowServer::shared().click({10, 10}), nullptr);
    EXPECT_EQ(taps, (std::vector<std::string>{"back:top", "front:bottom", "back:bottom"}));

    EXPECT_EQ(back.tapFrames(), (std::vector<Rect>{Rect(100, 230, 100, 30), Rect(100, 200, 100, 30)}));
}

// A host hears each change as it happens, and only of panels on show.
TEST_F(WindowServerTest, AHostHearsOfEveryChangeToAShownPanel) {
    struct Recorder final : PanelHost {
        std::vector<std::string> heard;
        void panelOrderedIn(Panel&) override { heard.push_back("in"); }
        void panelOrderedOut(Panel&) override { heard.push_back("out"); }
        void panelFrameChanged(Panel& p) override {
            heard.push_back("frame " + std::to_string(int(p.frame().minX())) + "," +
                            std::to_string(int(p.frame().width())));
        }
        void panelAlphaChanged(Panel&) override { heard.push_back("alpha"); }
        void panelNeedsDisplay(Panel&) override { heard.push_back("draw"); }
        void panelWillClose(Panel&) override { heard.push_back("close"); }
    } host;
    auto& server = WindowServer::shared();
    server.setPanelHost(&host);
    struct Unset {
        ~Unset() { WindowServer::shared().setPanelHost(nullptr); }
    } unset;
    {
        Panel panel(Rect(0, 0, 10, 10), window::kStyleNonactivatingPanel, true);
        auto content = std::make_shared<ui::HostingView>();
        content->setRootView(ui::shape({}, Color::black()));
        panel.setContentView(content);
        panel.setFrame(Rect(5, 0, 10, 10));
        panel.setAlpha(0.5);
        EXPECT_EQ(host.heard, std::vector<std::string>{}) << "nothing on show yet";

        panel.orderFrontRegardless();
        panel.setFrameOrigin({7, 0});
        panel.setFrame(Rect(7, 0, 20, 10));
        panel.setFrame(Rect(7, 0, 20, 10));
        content->setRootView(ui::shape({}, Color::white(1)));
        EXPECT_EQ(host.heard, (std::vector<std::string>{"in", "frame 7,10", "draw", "frame 7,20", "draw"}))
            << "a new size lays the content out again; the same frame twice is one change";

        host.heard.clear();
        panel.animateAlpha(1, 0.1, nullptr);
        loop.advance(0.2);
        const auto fades = std::count(host.heard.begin(), host.heard.end(), "alpha");
        EXPECT_GE(fades, 3) << "every step of a fade";
        EXPECT_EQ(fades, static_cast<long>(host.heard.size()));
        EXPECT_EQ(panel.alpha(), 1);

        host.heard.clear();
        panel.orderOut();
        panel.orderOut();
        panel.setFrameOrigin({0, 0});
        content->setRootView(ui::shape({}, Color::black()));
    }
    EXPECT_EQ(host.heard, (std::vector<std::string>{"out", "close"}));
}

// The wheel and the pointer's moves reach the panel under them in its coordinates;
// the panel left behind hears the pointer go.
TEST_F(WindowServerTest, WheelAndHoverGoToThePanelUnderThePointer) {
    Panel left(Rect(0, 0, 100, 50), window::kStyleNonactivatingPanel, true);
    Panel right(Rect(200, 0, 100, 50), window::kStyleNonactivatingPanel, true);
    std::vector<std::string> heard;
    std::vector<Subscription> monitors;
    for (auto [panel, name] : {std::pair{&left, "left"}, std::pair{&right, "right"}}) {
        auto content = std::make_shared<ui::HostingView>();
        content->setRootView(ui::onHover(ui::shape({}, Color::black()), [&heard, name = std::string(name)](bool in) {
            heard.push_back(name + (in ? " hovered" : " left"));
        }));
        monitors.push_back(content->addLocalMonitor([&heard, name = std::string(name)](const ui::Event& e) {
            if (e.type == ui::Event::Type::scrollWheel)
                heard.push_back(name + " wheel " + std::to_string(int(e.location.x)) + "," +
                                std::to_string(int(e.location.y)) + " " + std::to_string(int(e.scrollingDeltaY)));
            return false;
        }));
        panel->setContentView(content);
        panel->orderFrontRegardless();
    }
    auto& server = WindowServer::shared();
    EXPECT_EQ(server.scroll({210, 40}, -3), &right);
    EXPECT_EQ(server.scroll({150, 40}, 1), nullptr);
    server.movePointer({10, 10});
    server.movePointer({20, 10});
    server.movePointer({250, 10});
    server.movePointer({150, 10});
    EXPECT_EQ(server.mouseLocation(), (Point{150, 10}));
    EXPECT_EQ(heard, (std::vector<std::string>{"right wheel 10,10 -3", "left hovered", "left left", "right hovered",
                                               "right left"}));
}

}  // namespace
}  // namespace sivo
