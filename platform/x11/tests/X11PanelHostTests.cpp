#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/ViewKit.h"
#include "platform/ui/WindowServer.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11PanelHost.h"
#include "testing/doubles/ScopedEnv.h"
#include "testing/x11/PrivateXServer.h"

namespace sivo {
namespace {

// What the test sees of a window through a connection of its own.
struct Seen {
    bool exists = false;
    bool overrideRedirect = false;
    bool viewable = false;
    int depth = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

class X11Panels : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xserver.running()) GTEST_SKIP() << "Xvfb cannot be started";
        WindowServer::shared().reset();
    }
    void TearDown() override {
        host.reset();
        connection.reset();
        if (probe) xcb_disconnect(probe);
        WindowServer::shared().reset();
    }

    // The host on the private server, with what the environment gives it.
    void start() {
        connection = x11::X11Connection::open(xserver.display());
        ASSERT_TRUE(connection);
        host = std::make_unique<x11::X11PanelHost>(*connection);
        host->install();
        probe = xcb_connect(xserver.display().c_str(), nullptr);
    }

    // Lets the host draw and the server catch up.
    void settle() {
        loop.runUntilIdle();
        connection->sync();
    }

    Seen seen(std::uint32_t window) {
        Seen s;
        auto* attributes = xcb_get_window_attributes_reply(probe, xcb_get_window_attributes(probe, window), nullptr);
        auto* geometry = xcb_get_geometry_reply(probe, xcb_get_geometry(probe, window), nullptr);
        if (attributes && geometry) {
            s.exists = true;
            s.overrideRedirect = attributes->override_redirect;
            s.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            s.depth = geometry->depth;
            s.x = geometry->x, s.y = geometry->y, s.width = geometry->width, s.height = geometry->height;
        }
        std::free(attributes);
        std::free(geometry);
        return s;
    }

    // The root's children, bottom to top.
    std::vector<std::uint32_t> stacking() {
        std::vector<std::uint32_t> out;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(probe)).data->root;
        auto* tree = xcb_query_tree_reply(probe, xcb_query_tree(probe, root), nullptr);
        if (!tree) return out;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        out.assign(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
        return out;
    }

    static std::shared_ptr<ui::HostingView> swatch(Color color, std::function<void()> tap = {}) {
        auto content = std::make_shared<ui::HostingView>();
        auto shape = ui::shape(ui::ShapeSpec::rounded(8), color);
        content->setRootView(tap ? ui::onTap(std::move(shape), std::move(tap)) : std::move(shape));
        return content;
    }

    testing::PrivateXServer xserver{800, 600};
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    std::unique_ptr<x11::X11Connection> connection;
    std::unique_ptr<x11::X11PanelHost> host;
    xcb_connection_t* probe = nullptr;
};

TEST(X11Display, NoDisplayNoConnection) {
    testing::ScopedEnv display("DISPLAY", "");
    EXPECT_FALSE(x11::X11Connection::open());
    EXPECT_FALSE(x11::X11Connection::open(":399"));
}

// A panel on show is a window of its own where the frame says (y up, from the bottom
// of the screen), drawn as the view kit draws it, and gone with the panel.
TEST_F(X11Panels, APanelShowsAsAnOverrideRedirectWindowAtItsFrameDrawnByTheViewKit) {
    start();
    ASSERT_EQ(WindowServer::shared().screens().size(), 1u);
    EXPECT_EQ(WindowServer::shared().screens()[0].frame, Rect(0, 0, 800, 600)) << "the display's monitor";

    auto panel = std::make_unique<Panel>(Rect(100, 400, 120, 40), window::kStyleNonactivatingPanel, true);
    panel->setContentView(swatch(Color::srgb(0.2, 0.5, 0.9, 0.8)));
    panel->setAlpha(0.9);
    EXPECT_EQ(host->windowOf(*panel), 0u) << "no window before the panel shows";
    panel->orderFrontRegardless();
    settle();
    const std::uint32_t window = host->windowOf(*panel);
    Seen s = seen(window);
    ASSERT_TRUE(s.exists);
    EXPECT_TRUE(s.overrideRedirect);
    EXPECT_TRUE(s.viewable);
    EXPECT_EQ(s.depth, 32) << "Xvfb has a visual with alpha";
    EXPECT_EQ((std::vector<int>{s.x, s.y, s.width, s.height}), (std::vector<int>{100, 600 - 440, 120, 40}));

    CairoCanvas drawn(panel->frame().size, 1, Appearance::light);
    panel->render(drawn);
    const testing::PixelDifference d = testing::difference(drawn.image(), xserver.capture(100, 160, 120, 40));
    EXPECT_LE(d.largest, 2);

    // Moved, resized, redrawn when the content changes.
    panel->setFrame(Rect(300, 100, 60, 30));
    panel->contentView()->setRootView(ui::shape({}, Color::srgb(0.9, 0.1, 0.1)));
    settle();
    s = seen(window);
    EXPECT_EQ((std::vector<int>{s.x, s.y, s.width, s.height}), (std::vector<int>{300, 600 - 130, 60, 30}));
    const Image red = xserver.capture(300 + 30, 470 + 15, 1, 1);
    EXPECT_NEAR((red.data()[0] >> 16) & 0xff, std::lround(0.9 * 0.9 * 255), 3) << "red at the panel's alpha";
    // Grown well past its first size, every pixel of the larger window drawn.
    panel->setFrame(Rect(50, 50, 500, 300));
    panel->contentView()->setRootView(ui::shape(ui::ShapeSpec::rounded(40), Color::srgb(0.3, 0.7, 0.2, 0.9)));
    settle();
    CairoCanvas grown(panel->frame().size, 1, Appearance::light);
    panel->render(grown);
    EXPECT_LE(testing::difference(grown.image(), xserver.capture(50, 600 - 350, 500, 300)).largest, 2);

    panel->orderOut();
    settle();
    EXPECT_FALSE(seen(window).viewable);
    panel.reset();
    settle();
    EXPECT_FALSE(seen(window).exists);
}

// Made off the loop, a panel's pixels land on its window exactly as a drawing on the
// loop puts them. A window changed or closed while its pixels are being made gets
// its latest drawing or none, and the old one's memory stays its own till done.
// The painter is held at its text (by holding the text lock) to catch it mid-way.
TEST_F(X11Panels, PixelsMadeOffTheLoopLandAsADrawingOnTheLoopPutsThem) {
    start();
    host->setDrawsOffLoop(true);
    auto labelled = [](std::string text, Color color) {
        auto content = std::make_shared<ui::HostingView>();
        content->setRootView(ui::overlay(ui::shape(ui::ShapeSpec::rounded(10), color),
                                         ui::text(std::move(text), Font::system(15, FontWeight::semibold))));
        return content;
    };
    auto onScreen = [&](const Panel& p) {
        const Rect& f = p.frame();
        return xserver.capture(static_cast<int>(f.minX()), static_cast<int>(600 - f.maxY()),
                               static_cast<int>(f.width()), static_cast<int>(f.height()));
    };
    auto rendered = [](const Panel& p) {
        CairoCanvas drawn(p.frame().size, 1, Appearance::light);
        p.render(drawn);
        return drawn.image();
    };

    auto panel = std::make_unique<Panel>(Rect(100, 400, 200, 50), window::kStyleNonactivatingPanel, true);
    panel->setContentView(labelled("你好 nihao", Color::srgb(0.95, 0.9, 0.7, 0.9)));
    {
        std::unique_lock held(text_detail::pangoLock());
        panel->orderFrontRegardless();
        loop.runUntilIdle();
        EXPECT_TRUE(host->isDrawing(*panel)) << "the loop is free while the pixels are made";
    }
    ASSERT_TRUE(loop.runUntil([&] { return !host->isDrawing(*panel); }, 20));
    connection->sync();
    const Image offLoop = onScreen(*panel);
    EXPECT_LE(testing::difference(rendered(*panel), offLoop).largest, 2);
    host->panelNeedsDisplay(*panel);
    host->drawPending();
    connection->sync();
    EXPECT_EQ(testing::difference(offLoop, onScreen(*panel)).largest, 0) << "the same pixels as drawn on the loop";

    // Grown and given new content while its pixels are made: the old picture is
    // dropped, the new one lands.
    {
        std::unique_lock held(text_detail::pangoLock());
        panel->setContentView(labelled("变了 bianle", Color::srgb(0.2, 0.4, 0.8, 0.9)));
        loop.runUntilIdle();
        ASSERT_TRUE(host->isDrawing(*panel));
        panel->setFrame(Rect(80, 300, 320, 120));
        panel->setContentView(labelled("再见 zaijian", Color::srgb(0.3, 0.8, 0.5, 0.9)));
        loop.runUntilIdle();
    }
    const Image expected = rendered(*panel);
    EXPECT_TRUE(loop.runUntil(
        [&] {
            connection->sync();
            return !host->isDrawing(*panel) && testing::difference(expected, onScreen(*panel)).largest <= 2;
        },
        20));

    // Closed while its pixels are made: nothing lands, the host goes on.
    {
        std::unique_lock held(text_detail::pangoLock());
        panel->setContentView(labelled("关闭 guanbi", Color::srgb(0.8, 0.3, 0.3, 0.9)));
        loop.runUntilIdle();
        ASSERT_TRUE(host->isDrawing(*panel));
        panel.reset();
        loop.runUntilIdle();
    }
    host->drawPending();
    loop.runUntilIdle();
    auto next = std::make_unique<Panel>(Rect(100, 400, 200, 50), window::kStyleNonactivatingPanel, true);
    next->setContentView(labelled("下一个 next", Color::srgb(0.6, 0.6, 0.9, 0.9)));
    next->orderFrontRegardless();
    EXPECT_TRUE(loop.runUntil(
        [&] {
            connection->sync();
            return !host->isDrawing(*next) && testing::difference(rendered(*next), onScreen(*next)).largest <= 2;
        },
        20));
}

// Higher levels above lower ones whatever the order they came in; within a level the
// last ordered in is on top.
TEST_F(X11Panels, WindowsStackByLevelThenByOrder) {
    start();
    Panel high(Rect(0, 0, 50, 50), 0, true), low(Rect(0, 0, 50, 50), 0, true), low2(Rect(0, 0, 50, 50), 0, true);
    high.setLevel(window::kPopUpMenuLevel);
    for (Panel* p : {&high, &low, &low2}) {
        p->setContentView(swatch(Color::black()));
        p->orderFrontRegardless();
    }
    settle();
    EXPECT_EQ(stacking(), (std::vector<std::uint32_t>{host->windowOf(low), host->windowOf(low2), host->windowOf(high)}));
    low.orderFrontRegardless();
    settle();
    EXPECT_EQ(stacking(), (std::vector<std::uint32_t>{host->windowOf(low2), host->windowOf(low), host->windowOf(high)}));
}

// The pointer on a panel's window reaches the panel's views as a click would.
TEST_F(X11Panels, AClickOnTheWindowRunsThePanelsTapAction) {
    start();
    int taps = 0;
    Panel panel(Rect(200, 200, 80, 40), window::kStyleNonactivatingPanel, true);
    panel.setContentView(swatch(Color::black(), [&] { ++taps; }));
    panel.orderFrontRegardless();
    settle();
    xserver.click(240, 600 - 220);
    EXPECT_TRUE(loop.runUntil([&] { return taps == 1; }, 20));
    EXPECT_EQ(WindowServer::shared().mouseLocation(), (Point{240, 220}));
}

// The pointer away from every panel: the window server hears nothing of it, yet
// knows where it is (the lookup card anchors at it).
TEST_F(X11Panels, TheMouseLocationIsThePointersWhereverItIs) {
    start();
    xserver.click(100, 600 - 50);
    EXPECT_EQ(WindowServer::shared().mouseLocation(), (Point{100, 50}));
}

// The screens follow the display: the work area a desktop's panels leave, and the
// scale a high-density screen asks for, at which the windows are drawn.
TEST_F(X11Panels, ScreensTakeTheWorkAreaAndTheScale) {
    testing::ScopedEnv scale("GDK_SCALE", "2");
    {
        xcb_connection_t* c = xcb_connect(xserver.display().c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto intern = [&](const char* name) {
            auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
            const xcb_atom_t a = r->atom;
            std::free(r);
            return a;
        };
        const std::uint32_t area[] = {0, 40, 800, 520};  // a top bar of 40 px and a bottom one of 40 px
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, intern("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32, 4, area);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }
    start();
    EXPECT_EQ(connection->scale(), 2);
    ASSERT_EQ(WindowServer::shared().screens().size(), 1u);
    EXPECT_EQ(WindowServer::shared().screens()[0].frame, Rect(0, 0, 400, 300));
    EXPECT_EQ(WindowServer::shared().screens()[0].visibleFrame, Rect(0, 20, 400, 260));

    Panel panel(Rect(10, 100, 60, 20), window::kStyleNonactivatingPanel, true);
    panel.setContentView(swatch(Color::srgb(0.1, 0.8, 0.3)));
    panel.orderFrontRegardless();
    settle();
    const Seen s = seen(host->windowOf(panel));
    EXPECT_EQ((std::vector<int>{s.x, s.y, s.width, s.height}), (std::vector<int>{20, 600 - 240, 120, 40}));
    CairoCanvas drawn(panel.frame().size, 2, Appearance::light);
    panel.render(drawn);
    EXPECT_LE(testing::difference(drawn.image(), xserver.capture(20, 360, 120, 40)).largest, 2) << "drawn at 2×";
}

}  // namespace
}  // namespace sivo
