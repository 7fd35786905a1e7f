#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ui/ViewKit.h"

namespace sivo::ui {
namespace {

class MenuTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    HostingView host;
    std::vector<std::string> log;
    int builds = 0;

    EventDisposition send(Event::Type type, Point p) { return host.handle(Event::mouse(type, p)); }
    void click(Point p) {
        send(Event::Type::leftMouseDown, p);
        send(Event::Type::leftMouseUp, p);
    }
    // A 300 × 200 window: a button at the left, a menu button at the top-right
    // corner whose items are made when it opens.
    void window() {
        host.setRootBuilder([this] {
            auto items = [this] {
                ++builds;
                return std::vector<MenuItem>{MenuItem::button("打开", [this] { log.push_back("open"); }),
                                             MenuItem::divider(),
                                             MenuItem::button(
                                                 "删除", [this] { log.push_back("delete"); }, true)};
            };
            return frame(
                hstack({onTap(frame(shape({}, Color::black()), FrameSpec::fixed(40, 40)),
                              [this] { log.push_back("button"); }),
                        spacer(), menuButton(frame(shape({}, Color::black()), FrameSpec::fixed(28, 28)), items)},
                       VAlign::top, 0),
                FrameSpec::fixed(300, 200, Alignment::topLeading()));
        });
        host.setFrameSize({300, 200});
    }
    Rect menuButtonFrame() { return host.rootView()->findAll("menuButton").at(0)->frame(); }
    void open() {
        const Rect b = menuButtonFrame();
        click({b.midX(), b.midY()});
        ASSERT_TRUE(host.menu());
    }
    Point item(std::size_t i) {
        const Rect r = host.menu()->itemRect(i);
        return {r.midX(), r.midY()};
    }
};

TEST_F(MenuTest, AMenuButtonOpensItsItemsUnderItInsideTheWindow) {
    window();
    EXPECT_EQ(builds, 0) << "items are made when the menu opens";
    open();
    EXPECT_EQ(builds, 1);
    const Rect b = menuButtonFrame(), m = host.menu()->frame();
    EXPECT_GT(m.minY(), b.maxY());
    EXPECT_LE(m.maxX(), 300 - 4) << "moved left to stay in the window";
    EXPECT_EQ(host.layoutDump()["menu"]["items"], (nlohmann::json{"打开", "-", "删除 (destructive)"}));

    send(Event::Type::mouseMoved, item(2));
    EXPECT_EQ(host.menu()->highlighted(), 2u);
    send(Event::Type::mouseMoved, item(1));
    EXPECT_EQ(host.menu()->highlighted(), std::nullopt) << "dividers are not chosen";

    RecordingCanvas canvas(Appearance::light);
    host.draw(canvas);
    EXPECT_EQ(canvas.items().back().text, "删除") << "the menu is drawn over the views";
    EXPECT_EQ(canvas.items().back().color, (Rgba{1, 0.231, 0.188, 1}));

    click(item(2));
    EXPECT_EQ(log, std::vector<std::string>{"delete"});
    EXPECT_FALSE(host.menu());
}

TEST_F(MenuTest, EscapeAndClicksOutsideCloseWithoutAChoiceAndKeysChoose) {
    window();
    open();
    EXPECT_EQ(host.handle(Event::key(53, "\x1b")), EventDisposition::handled);
    EXPECT_FALSE(host.menu());

    // The click that closes the menu reaches nothing under it.
    open();
    click({20, 20});
    EXPECT_FALSE(host.menu());
    EXPECT_TRUE(log.empty());
    click({20, 20});
    EXPECT_EQ(log, std::vector<std::string>{"button"});

    // Down, down (over the divider), Return.
    open();
    EXPECT_EQ(host.handle(Event::wheel({20, 20}, -3)), EventDisposition::handled);
    host.handle(Event::key(125, ""));
    host.handle(Event::key(125, ""));
    EXPECT_EQ(host.menu()->highlighted(), 2u);
    host.handle(Event::key(126, ""));
    EXPECT_EQ(host.menu()->highlighted(), 0u);
    host.handle(Event::key(36, "\r"));
    EXPECT_EQ(log, (std::vector<std::string>{"button", "open"}));
    EXPECT_FALSE(host.menu());
}

TEST_F(MenuTest, SectionHeadersAreNeverChosenAndImagesLineTheTitlesUp) {
    std::vector<std::string> chosen;
    std::vector<MenuItem> items{MenuItem::header("文档"), MenuItem::button("打开", [&] { chosen.push_back("open"); }),
                                MenuItem::button("复制", [&] { chosen.push_back("copy"); })};
    items[2].image = "doc.on.doc";
    host.setRootView(frame(shape({}, Color::clear()), FrameSpec::fixed(300, 200)));
    host.setFrameSize({300, 200});
    host.popUpMenu(std::move(items), Rect(10, 10, 0, 0));
    ASSERT_TRUE(host.menu());
    EXPECT_EQ(host.layoutDump()["menu"]["items"], (nlohmann::json{"# 文档", "打开", "[doc.on.doc] 复制"}));
    EXPECT_EQ(host.menu()->itemRect(0).height(), PopUpMenu::kHeaderHeight);

    // The header: no highlight, a click on it keeps the menu open, the arrows pass it.
    send(Event::Type::mouseMoved, item(0));
    EXPECT_EQ(host.menu()->highlighted(), std::nullopt);
    click(item(0));
    ASSERT_TRUE(host.menu());
    host.handle(Event::key(126, ""));
    EXPECT_EQ(host.menu()->highlighted(), 2u);
    host.handle(Event::key(126, ""));
    host.handle(Event::key(126, ""));
    EXPECT_EQ(host.menu()->highlighted(), 1u);

    RecordingCanvas canvas(Appearance::light);
    host.draw(canvas);
    std::map<std::string, Rect> texts;
    for (const auto& item : canvas.items())
        if (item.op == "text") texts[item.text] = item.bounds;
    const Rect row = host.menu()->itemRect(2);
    bool imageDrawn = false;
    for (const auto& item : canvas.items())
        if ((item.op == "stroke" || item.op == "fill") && item.bounds.minY() >= row.minY() &&
            item.bounds.maxY() <= row.maxY() && item.bounds.maxX() <= texts["复制"].minX())
            imageDrawn = true;
    EXPECT_TRUE(imageDrawn) << "the image before its title";
    EXPECT_EQ(texts["打开"].minX(), texts["复制"].minX()) << "titles line up after the images' column";
    EXPECT_LT(texts["文档"].minX(), texts["打开"].minX());

    click(item(2));
    EXPECT_EQ(chosen, std::vector<std::string>{"copy"});
}

}  // namespace
}  // namespace sivo::ui
