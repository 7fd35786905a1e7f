#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/base/RepeatingTimer.h"
#include "platform/graphics/RecordingCanvas.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ui/ViewKit.h"

namespace sivo::ui {
namespace {

// Two bound fields over a row of controls in a 300 × 120 window; every edit
// rebuilds the tree from the values, as the settings window does.
class ControlsTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    HostingView host;
    std::string first, second;
    std::vector<std::string> log;
    bool disabled = false;
    int picked = 0;

    void SetUp() override {
        host.setRootBuilder([this] {
            auto bound = [this](std::string& value) {
                return [this, &value](const std::string& v) {
                    value = v;
                    host.rebuild();
                };
            };
            return frame(vstack({textField(first, "邮箱", bound(first), TextFieldStyle::roundedBorder),
                                 textField(second, "6 位验证码", bound(second)),
                                 hstack({keyboardShortcut(button(
                                                              "保存", [this] { log.push_back("save"); },
                                                              ButtonStyle::borderedProminent, disabled),
                                                          "s"),
                                         segmentedPicker({"DeepSeek", "小米 MiMo"}, picked,
                                                         [this](int i) {
                                                             log.push_back("pick " + std::to_string(i));
                                                             picked = i;
                                                             host.rebuild();
                                                         })})},
                                HAlign::leading, 6),
                         FrameSpec::fixed(300, 120, Alignment::topLeading()));
        });
        host.setFrameSize({300, 120});
    }
    const TextFieldView& field(int i) {
        return *static_cast<const TextFieldView*>(host.rootView()->findAll("textField").at(i));
    }
    void click(Point p, std::uint64_t flags = 0, int count = 1) {
        Event down = Event::mouse(Event::Type::leftMouseDown, p, flags);
        down.clickCount = count;
        host.handle(down);
        host.handle(Event::mouse(Event::Type::leftMouseUp, p, flags));
    }
    void focus(int i) {
        const Rect f = field(i).frame();
        click({f.maxX() - 2, f.midY()});  // past the text: the caret at its end
    }
    void key(std::uint16_t code, std::uint64_t flags = 0) { host.handle(Event::key(code, "", flags)); }
    void command(const char* letter) { host.handle(Event::key(0, letter, Event::control)); }
    void type(const std::string& s) { host.handle(Event::text(s)); }
    std::pair<std::size_t, std::size_t> selection() {
        return {host.fieldEditing()->selectionStart(), host.fieldEditing()->selectionEnd()};
    }
};

TEST_F(ControlsTest, TypingMovesTheCaretByCharactersAndShiftSelects) {
    // Nothing is focused: typed text goes nowhere.
    type("x");
    EXPECT_EQ(first, "");
    focus(0);
    type("a@b");
    host.handle(Event::key(0, "."));  // a printable key the input method let through
    type("c");
    EXPECT_EQ(first, "a@b.c");
    key(keyCode::leftArrow, Event::shift);
    key(keyCode::leftArrow, Event::shift);
    EXPECT_EQ(selection(), std::make_pair(std::size_t(3), std::size_t(5)));
    key(keyCode::deleteKey);
    EXPECT_EQ(first, "a@b");
    key(keyCode::home);
    type("<");
    key(keyCode::end);
    type(">");
    EXPECT_EQ(first, "<a@b>");
    // A flag and an accented letter are one character each for the arrows and deletes.
    first = "x🇨🇳e\u0301";
    host.rebuild();
    key(keyCode::end);
    key(keyCode::deleteKey);
    EXPECT_EQ(first, "x🇨🇳");
    key(keyCode::leftArrow);
    key(keyCode::forwardDelete);
    EXPECT_EQ(first, "x");
    // Return does nothing of its own.
    EXPECT_EQ(host.handle(Event::key(keyCode::returnKey, "")), EventDisposition::ignored);
    EXPECT_EQ(first, "x");
}

TEST_F(ControlsTest, ClipboardKeysAndAPasteKeepTheTextAsPastedOnOneShownLine) {
    focus(0);
    type("你好世界");
    command("a");
    command("c");
    EXPECT_EQ(Pasteboard::general().string(), "你好世界");
    key(keyCode::rightArrow);
    key(keyCode::leftArrow, Event::shift);
    command("x");
    EXPECT_EQ(first, "你好世");
    EXPECT_EQ(Pasteboard::general().string(), "界");
    Pasteboard::general().clearContents();
    Pasteboard::general().setString("第一行\n第二行\t尾");
    focus(1);
    host.handle(Event::key(0, "V", Event::command));
    EXPECT_EQ(second, "第一行\n第二行\t尾");
    RecordingCanvas canvas(Appearance::light);
    host.draw(canvas);
    const std::string drawn = canvas.displayList().dump();
    EXPECT_NE(drawn.find("第一行 第二行 尾"), std::string::npos) << "tabs and breaks shown as spaces";
}

TEST_F(ControlsTest, MarkedTextIsUnderlinedApartFromTheValueAndTheCommitReplacesIt) {
    focus(0);
    type("ab");
    key(keyCode::leftArrow, Event::shift);
    host.handle(Event::markedText("ni"));
    EXPECT_EQ(first, "a") << "a composition replaces the selection";
    host.handle(Event::markedText("nihao"));
    EXPECT_EQ(first, "a");
    nlohmann::json dumped = host.layoutDump();
    EXPECT_NE(dumped.dump().find("\"marked\":\"nihao\""), std::string::npos);
    // The arrows belong to the input method while it composes.
    key(keyCode::leftArrow);
    type("你好");
    EXPECT_EQ(first, "a你好");
    EXPECT_FALSE(host.fieldEditing()->hasSelection());
    EXPECT_EQ(host.fieldEditing()->caret, first.size());
    host.handle(Event::markedText(""));  // the end of a composition already committed
    EXPECT_EQ(first, "a你好");
    EXPECT_TRUE(host.caretRect());
}

TEST_F(ControlsTest, ClicksDragsAndTabMoveTheFocusAndTheCaret) {
    first = "abcdef";
    host.rebuild();
    const Rect f = field(0).frame();
    const std::size_t at = field(0).indexAt({f.minX() + 20, f.midY()});
    host.handle(Event::mouse(Event::Type::leftMouseDown, {f.minX() + 20, f.midY()}));
    host.handle(Event::mouse(Event::Type::leftMouseDragged, {f.maxX() - 1, f.midY()}));
    host.handle(Event::mouse(Event::Type::leftMouseUp, {f.maxX() - 1, f.midY()}));
    EXPECT_EQ(selection(), std::make_pair(at, std::size_t(6)));
    EXPECT_GT(at, 0u);
    click({f.minX() + 2, f.midY()}, Event::shift);
    EXPECT_EQ(selection(), std::make_pair(std::size_t(0), at)) << "shift-click extends from the anchor";
    click({f.minX() + 2, f.midY()}, 0, 2);
    EXPECT_EQ(selection(), std::make_pair(std::size_t(0), std::size_t(6)));
    key(keyCode::tab);
    EXPECT_EQ(host.fieldEditing()->path, field(1).treePath());
    key(keyCode::tab, Event::shift);
    EXPECT_EQ(host.fieldEditing()->path, field(0).treePath());
    EXPECT_EQ(selection(), std::make_pair(std::size_t(0), std::size_t(6))) << "tabbing in selects the text";
    // A field that leaves the tree takes the focus with it.
    host.setRootView(frame(spacer(), FrameSpec::fixed(300, 120)));
    EXPECT_EQ(host.handle(Event::text("x")), EventDisposition::ignored);
    EXPECT_FALSE(host.fieldEditing());
}

TEST_F(ControlsTest, ShortcutsPressTheirButtonUnlessItIsDisabled) {
    struct Case {
        std::uint64_t flags;
        const char* key;
        bool disabled;
        bool saves;
    };
    const Case cases[] = {
        {Event::control, "s", false, true},  // Ctrl+S, the Linux form
        {Event::command, "S", false, true}, {Event::control | Event::shift, "s", false, false}, {0, "s", false, false},
        {Event::control, "s", true, false},
    };
    for (const Case& c : cases) {
        log.clear();
        disabled = c.disabled;
        host.rebuild();
        host.handle(Event::key(0, c.key, c.flags));
        EXPECT_EQ(!log.empty(), c.saves) << c.key << " " << c.flags << " " << c.disabled;
    }
    // Also from inside a field, which passes the shortcut on; and a click on a
    // disabled button does nothing.
    disabled = false;
    host.rebuild();
    focus(0);
    log.clear();
    command("s");
    EXPECT_EQ(log, std::vector<std::string>{"save"});
    disabled = true;
    host.rebuild();
    const View* save = host.rootView()->findAll("button").at(0);
    EXPECT_EQ(save->dump()["disabled"], true);
    EXPECT_EQ(save->dump()["style"], "borderedProminent");
    click({save->frame().midX(), save->frame().midY()});
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ControlsTest, APickerReportsOnlyAChangeOfSegment) {
    auto picker = [&] {
        return static_cast<const SegmentedPickerView*>(host.rootView()->findAll("segmentedPicker")[0]);
    };
    const Rect other = picker()->segmentRect(1), same = picker()->segmentRect(0);
    EXPECT_GT(other.width(), 20);
    click({same.midX(), same.midY()});
    EXPECT_TRUE(log.empty());
    click({other.midX(), other.midY()});
    EXPECT_EQ(log, std::vector<std::string>{"pick 1"});
    EXPECT_EQ(picker()->selected(), 1);
}

TEST(RepeatingTimer, FiresOnceAnIntervalUntilStoppedOrGone) {
    ManualMainLoop loop;
    ScopedMainLoop scoped(loop);
    int ticks = 0;
    {
        RepeatingTimer timer(1.0);
        timer.start([&] { ++ticks; });
        loop.advance(0.99);
        EXPECT_EQ(ticks, 0);
        loop.advance(0.02);
        EXPECT_EQ(ticks, 1);
        loop.advance(3);
        EXPECT_EQ(ticks, 4);
        timer.stop();
        loop.advance(3);
        EXPECT_EQ(ticks, 4);
        timer.start([&] { ticks += 10; });
        loop.advance(1.001);
        EXPECT_EQ(ticks, 14);
    }
    loop.advance(5);
    EXPECT_EQ(ticks, 14);
}

}  // namespace
}  // namespace sivo::ui
