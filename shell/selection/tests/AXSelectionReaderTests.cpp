#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/desktop/KeyInjector.h"
#include "platform/desktop/ScriptedKeyInjector.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ipc/Workspace.h"
#include "support/SelectionFixture.h"

namespace sivo {

void PrintTo(const AXSelectionReader::SelectionProbe& probe, std::ostream* out) {
    static const char* kinds[] = {"selection", "noSelection", "unavailable"};
    *out << kinds[static_cast<int>(probe.kind)] << "(\"" << probe.text << "\", editable=" << probe.editable << ")";
}

namespace {

using Kind = AXSelectionReader::SelectionProbe::Kind;
using testing::ScriptedApp;

class Reader : public testing::SelectionFixture {};

TEST_F(Reader, TheProbeTellsSelectionNoSelectionOrUnavailable) {
    struct Case {
        const char* name;
        std::string text;
        imk::Range selection;
        std::function<void(ScriptedApp&)> script;
        AXSelectionReader::SelectionProbe want;
        const char* logged;
    };
    auto readOnly = [](ScriptedApp& app) { app.editable = false; };
    const std::vector<Case> cases{
        {"a selection in a text area", "hello world", {6, 5}, nullptr, {Kind::selection, "world", true}, nullptr},
        {"leading spaces are kept", "a  b", {1, 3}, nullptr, {Kind::selection, "  b", true}, nullptr},
        {"nothing selected", "hello", {5, 0}, nullptr, {Kind::noSelection, "", true}, nullptr},
        {"no value",
         "hello",
         {5, 0},
         [](ScriptedApp& app) { app.noValueWhenNothingSelected = true; },
         {Kind::noSelection, "", true},
         nullptr},
        {"only blanks selected", "a \n\t b", {1, 4}, readOnly, {Kind::noSelection, "", false}, nullptr},
        {"a value that is not text",
         "hello",
         {0, 5},
         [](ScriptedApp& app) { app.element()->set("AXSelectedText", std::int64_t{5}); },
         {Kind::noSelection, "", true},
         nullptr},
        {"read-only text", "hello", {0, 5}, readOnly, {Kind::selection, "hello", false}, nullptr},
        {"a combo box is editable",
         "hello",
         {0, 5},
         [](ScriptedApp& app) {
             app.editable = false;
             app.role = "AXComboBox";
         },
         {Kind::selection, "hello", true},
         nullptr},
        {"an editable ancestor",
         "hello",
         {0, 5},
         [](ScriptedApp& app) {
             app.editable = false;
             app.element()->set("AXEditableAncestor",
                                ScriptedAccessibility::reference(std::make_shared<AccessibleElement>(app.pid())));
         },
         {Kind::selection, "hello", true},
         nullptr},
        {"the read fails",
         "hello",
         {0, 5},
         [](ScriptedApp& app) { app.element()->fail("AXSelectedText", ax_error::cannotComplete); },
         {},
         "AX 探测：AXSelectedText err=-25204"},
        {"no focused element",
         "hello",
         {0, 5},
         [](ScriptedApp& app) { app.accessibility().focused = nullptr; },
         {},
         "AX 探测：拿不到聚焦元素"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedApp& app = editor(c.text, c.selection, std::string("com.example.") + std::to_string(&c - &cases[0]));
        if (c.script) c.script(app);
        EXPECT_EQ(reader->probeSelection(), c.want);
        if (c.logged) {
            EXPECT_EQ(traced().back(), c.logged);
        }
    }
    const auto lines = traced().size();
    trust->setTrusted(false);
    EXPECT_EQ(reader->probeSelection().kind, Kind::unavailable);
    EXPECT_EQ(traced().size(), lines) << "without trust the probe asks nothing and logs nothing";
}

TEST_F(Reader, SelectionBoundsComeBackInScreenCoordinates) {
    ScriptedApp& app = editor("hello", {0, 5});
    const auto element = reader->focusedElement();
    ASSERT_TRUE(element);
    EXPECT_DOUBLE_EQ(element->messagingTimeout(), 0.3);
    app.bounds = Rect(100, 50, 200, 20);
    EXPECT_EQ(reader->selectionBounds(*element), Rect(100, 830, 200, 20));
    app.bounds = Rect(10, 0, 40, 18);
    EXPECT_DOUBLE_EQ(reader->selectionBounds(*element)->maxY(), 900) << "the top of the primary screen";
    app.bounds = Rect();
    EXPECT_EQ(reader->selectionBounds(*element), std::nullopt);
    app.bounds.reset();  // from the document's line: (200, 600) y up, 18 high
    EXPECT_EQ(reader->selectionBounds(*element), Rect(200, 600, 45, 18));
    EXPECT_EQ(reader->readFocusedSelection(), (AXSelectionReader::Selection{"hello", Rect(200, 600, 45, 18)}));
    WindowServer::shared().setScreens({});
    EXPECT_EQ(reader->selectionBounds(*element), std::nullopt);
}

TEST_F(Reader, ABrowserIsReadAgainAfterItsTreeIsSwitchedOn) {
    ScriptedApp& browser = editor("some page text", {5, 4}, "com.google.Chrome");
    browser.editable = false;
    browser.buildTreeOnDemand();
    EXPECT_EQ(reader->readFocusedSelection(), std::nullopt);

    std::optional<std::optional<AXSelectionReader::Selection>> got;
    double at = -1;
    reader->read({}, [&](Result<std::optional<AXSelectionReader::Selection>> r) {
        got = r.value();
        at = loop.now();
    });
    EXPECT_EQ(browser.accessibility().switchedOn,
              (std::set<std::string, std::less<>>{"AXManualAccessibility", "AXEnhancedUserInterface"}));
    loop.advance(1);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->text, "page");
    EXPECT_DOUBLE_EQ(at, 0.25);

    // Switches that do not take: no second read.
    ScriptedApp& plain = editor("", {0, 0}, "com.example.plain");
    plain.accessibility().focused = nullptr;
    got.reset();
    reader->read({}, [&](Result<std::optional<AXSelectionReader::Selection>> r) {
        got = r.value();
        at = loop.now();
    });
    loop.runUntilIdle();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, std::nullopt);
    EXPECT_DOUBLE_EQ(at, 1);
}

TEST_F(Reader, TheTreeSwitchesThatTookEffect) {
    ScriptedApp& chrome = desktop->launch("com.google.Chrome");
    chrome.buildTreeOnDemand();
    ScriptedApp& webApp = desktop->launch("com.google.Chrome.app.x");
    webApp.buildTreeOnDemand();
    ScriptedApp& electron = desktop->launch("com.example.electron");
    electron.buildTreeOnDemand(false);
    ScriptedApp& plain = desktop->launch("com.apple.TextEdit");
    auto running = [&](const ScriptedApp& app) {
        return Workspace::RunningApplication{app.pid(), app.bundleID(), app.name()};
    };
    EXPECT_EQ(reader->openAccessibilityTree(running(chrome)), "manualAX+enhancedUI");
    EXPECT_EQ(reader->openAccessibilityTree(running(webApp)), "manualAX+enhancedUI+chrome主进程");
    EXPECT_EQ(reader->openAccessibilityTree(running(electron)), "manualAX");
    EXPECT_EQ(reader->openAccessibilityTree(running(plain)), "无");
}

TEST_F(Reader, WarmUpPreparesEachApplicationOnceUntilAnotherComesBetween) {
    ScriptedApp& a = editor("", {0, 0}, "com.example.a");
    ScriptedApp& b = desktop->launch("com.example.b");
    b.accessibility().focused = nullptr;
    int warmed = 0;
    auto count = [&] {
        int n = 0;
        for (const auto& line : traced()) n += line.starts_with("AX 预热 ");
        return n;
    };
    reader->warmUp();
    reader->warmUp();
    loop.runUntilIdle();
    EXPECT_EQ(count(), ++warmed);
    EXPECT_EQ(traced().back(), "AX 预热 a(501) 开关=无 focused=true");
    desktop->activate(b);
    reader->warmUp();
    loop.runUntilIdle();
    EXPECT_EQ(traced().back(), "AX 预热 b(502) 开关=无 focused=false");
    loop.advance(0.8);
    EXPECT_EQ(traced().back(), "AX 预热复探 b(502) focused=false");
    desktop->activate(a);
    reader->warmUp();
    loop.runUntilIdle();
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(reader->warmedPid(), a.pid());
}

// The chords as the session's stream sees them.
struct ChordTap {
    ~ChordTap() { tap->invalidate(); }
    std::vector<InputEvent> events;
    std::shared_ptr<EventTap> tap = InputRouter::shared().createTap(
        TapPlacement::headInsert, TapOptions::listenOnly,
        eventMaskBit(event_type::keyDown) | eventMaskBit(event_type::keyUp), [this](std::uint32_t, InputEvent& e) {
            events.push_back(e);
            return TapDisposition::pass;
        });
};

TEST_F(Reader, TheClipboardReadWaitsForTheCopyAndPutsTheUsersItemsBack) {
    struct Case {
        const char* name;
        ScriptedApp::Copy copy;
        std::optional<std::string> text;
        double took;  // seconds until the answer
        bool touched;
    };
    const std::vector<Case> cases{
        {"copies at once", ScriptedApp::Copy::now, "world", 0.03, true},
        {"copies late", ScriptedApp::Copy::late, "world", 0.21, true},
        {"copies an image only", ScriptedApp::Copy::imageOnly, std::nullopt, 0.03, true},
        {"copies nothing", ScriptedApp::Copy::never, std::nullopt, 0.48, false},
    };
    PasteboardItem users;
    users.setString("the user's");
    users.setData(pasteboard_type::html, "<i>the user's</i>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& pasteboard = *localPasteboard;
        pasteboard.clearContents();
        pasteboard.writeObjects({users});
        ScriptedApp& app = editor("hello world", {6, 5}, std::string("com.example.") + c.name);
        app.copy = c.copy;
        ChordTap chords;
        const double start = loop.now();
        const auto count = pasteboard.changeCount();
        std::optional<Result<std::optional<std::string>>> got;
        double at = 0;
        reader->readViaClipboard({}, [&](Result<std::optional<std::string>> r) {
            got = std::move(r);
            at = loop.now();
        });
        loop.advance(1);
        ASSERT_TRUE(got && got->ok());
        EXPECT_EQ(got->value(), c.text);
        EXPECT_NEAR(at - start, c.took, 0.011);
        EXPECT_EQ(pasteboard.pasteboardItems(), std::vector<PasteboardItem>{users});
        EXPECT_EQ(pasteboard.changeCount() != count, c.touched);

        ASSERT_EQ(chords.events.size(), 2u);
        for (const auto& e : chords.events) {
            EXPECT_EQ(e.keyCode(), 8);
            EXPECT_EQ(e.flags(), 0x100000u);
            EXPECT_EQ(e.integerValueField(42), 0x5349564F);
        }
        EXPECT_EQ(chords.events[0].type(), event_type::keyDown);
        EXPECT_EQ(chords.events[1].type(), event_type::keyUp);
    }
}

TEST_F(Reader, APasteReplaceLendsThePasteboardForFourTenthsOfASecond) {
    auto& pasteboard = *localPasteboard;
    PasteboardItem first, second;
    first.setString("one");
    first.setData(pasteboard_type::rtf, "{\\rtf1 one}");
    second.setData(pasteboard_type::png, "img");
    pasteboard.clearContents();
    pasteboard.writeObjects({first, second});
    ScriptedApp& app = editor("hello world", {6, 5});
    ChordTap chords;
    bool done = false;
    reader->pasteReplace("世界", {}, [&](Result<void> r) { done = r.ok(); });
    loop.advance(0.39);
    EXPECT_EQ(app.document()->text(), "hello 世界");
    EXPECT_EQ(pasteboard.string(), "世界") << "the application may still be reading it";
    EXPECT_FALSE(done);
    loop.advance(0.01);
    EXPECT_TRUE(done);
    EXPECT_EQ(pasteboard.pasteboardItems(), (std::vector<PasteboardItem>{first, second}));
    ASSERT_EQ(chords.events.size(), 2u);
    for (const auto& e : chords.events) {
        EXPECT_EQ(e.keyCode(), 9);
        EXPECT_EQ(e.flags(), 0x100000u);
        EXPECT_EQ(e.integerValueField(42), 0x5349564F);
    }

    // An empty pasteboard is left empty.
    pasteboard.clearContents();
    reader->pasteReplace("x", {}, [](Result<void>) {});
    loop.advance(0.5);
    EXPECT_TRUE(pasteboard.pasteboardItems().empty());
}

TEST_F(Reader, OverlappedCopyAndPasteTakeTurnsAndTheUsersPasteboardSurvives) {
    auto& pasteboard = *localPasteboard;
    pasteboard.clearContents();
    pasteboard.setString("the user's");
    ScriptedApp& app = editor("hello world", {6, 5});
    app.copy = ScriptedApp::Copy::late;
    std::vector<std::string> order;
    std::optional<std::string> copied;
    reader->readViaClipboard({}, [&](Result<std::optional<std::string>> r) {
        copied = r.value();
        order.push_back("copy@" + std::to_string(loop.now()));
    });
    reader->pasteReplace("世界", {}, [&](Result<void>) { order.push_back("paste@" + std::to_string(loop.now())); });
    loop.advance(0.1);
    EXPECT_EQ(pasteboard.string(), "the user's") << "the paste waits while the copy has the pasteboard";
    loop.advance(2);
    EXPECT_EQ(order, (std::vector<std::string>{"copy@0.210000", "paste@0.610000"}));
    EXPECT_EQ(copied, "world");
    EXPECT_EQ(app.document()->text(), "hello 世界");
    EXPECT_EQ(pasteboard.string(), "the user's");
    EXPECT_EQ(pasteboard.pasteboardItems().size(), 1u);
}

// Another desktop's pasteboard answers its reads later, and its copy and paste are
// asked for by intent: the read and the replacement wait for every answer, and the
// user's items still come back whole.
TEST_F(Reader, APasteboardThatAnswersLaterAndKeysAskedForByIntent) {
    struct Later final : Pasteboard {
        std::shared_ptr<LocalPasteboard> board = std::make_shared<LocalPasteboard>();
        std::int64_t clearContents() override { return board->clearContents(); }
        void writeObjects(std::vector<PasteboardItem> items) override { board->writeObjects(std::move(items)); }
        void setString(const std::string& text) override { board->setString(text); }
        std::optional<std::string> string() const override { return board->string(); }
        std::int64_t changeCount() const override { return board->changeCount(); }
        void readString(std::function<void(std::optional<std::string>)> completion) override {
            MainLoop::main().postAfter(0.05, [b = board, completion] { completion(b->string()); });
        }
        void snapshot(std::function<void(std::vector<PasteboardItem>)> completion) override {
            MainLoop::main().postAfter(0.05, [b = board, completion] { completion(b->snapshot()); });
        }
        void restore(std::vector<PasteboardItem> items) override { board->restore(std::move(items)); }
        void setWriteThrough(std::function<void(const std::string&)>) override {}
    };
    struct Intents final : KeyInjector {
        ScriptedKeyInjector keys;
        std::vector<std::string> asked;
        void copy() override {
            asked.push_back("copy");
            keys.copy();
        }
        void paste() override {
            asked.push_back("paste");
            keys.paste();
        }
    };
    auto later = std::make_shared<Later>();
    auto intents = std::make_shared<Intents>();
    Pasteboard::setShared(later);
    KeyInjector::setShared(intents);
    PasteboardItem users;
    users.setString("the user's");
    users.setData(pasteboard_type::html, "<i>the user's</i>");
    later->board->writeObjects({users});
    ScriptedApp& app = editor("hello world", {6, 5});

    std::optional<std::string> copied;
    double at = 0;
    reader->readViaClipboard({}, [&](Result<std::optional<std::string>> r) {
        copied = r.value();
        at = loop.now();
    });
    loop.advance(1);
    EXPECT_EQ(copied, "world");
    EXPECT_NEAR(at, 0.05 + 0.03 + 0.05, 0.011) << "the snapshot, one look for the copy, the read";
    EXPECT_EQ(later->board->pasteboardItems(), std::vector<PasteboardItem>{users});

    bool done = false;
    reader->pasteReplace("世界", {}, [&](Result<void> r) { done = r.ok(); });
    loop.advance(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(app.document()->text(), "hello 世界");
    EXPECT_EQ(later->board->pasteboardItems(), std::vector<PasteboardItem>{users});
    EXPECT_EQ(intents->asked, (std::vector<std::string>{"copy", "paste"}));
    KeyInjector::setShared(nullptr);
}

TEST_F(Reader, RangesLengthsAndStringsOfAnElement) {
    ScriptedApp& app = editor("a😀b cd", {1, 2});
    const auto element = reader->focusedElement();
    ASSERT_TRUE(element);
    EXPECT_EQ(reader->selectedRange(*element), (AXRange{1, 2}));
    EXPECT_EQ(reader->length(*element), 7);
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        AXRange range;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases{
        {{0, 0}, ""},
        {{99, 0}, ""},  // nothing asked for, nothing to check
        {{-1, 2}, std::nullopt},
        {{0, -1}, std::nullopt},
        {{4, 2}, " c"},
        {{5, 10}, "cd"},    // past the end: up to the end
        {{5, kMax}, "cd"},  // the end is clamped, not wrapped
        {{kMax, kMax}, std::nullopt},
        {{7, 1}, std::nullopt},  // at the end
        {{2, 2}, "😀b"},          // starts inside the pair
        {{0, 2}, "a😀"},          // ends inside it
        {{2, 0}, ""},
    };
    for (bool parameterized : {true, false}) {
        SCOPED_TRACE(parameterized ? "AXStringForRange" : "AXValue");
        if (!parameterized) app.element()->provideParameterized("AXStringForRange", nullptr);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.range.location) + "," + std::to_string(c.range.length));
            EXPECT_EQ(reader->string(*element, c.range), c.want);
        }
    }
    const int calls = desktop->accessibility().calls();
    EXPECT_EQ(reader->string(*element, {3, 0}), "");
    EXPECT_EQ(desktop->accessibility().calls(), calls) << "an empty range asks the application nothing";
}

TEST_F(Reader, AHungApplicationCostsEachCallThreeTenthsOfASecond) {
    ScriptedApp& app = editor("hello", {0, 5});
    const auto element = reader->focusedElement();
    app.accessibility().hung = true;
    EXPECT_EQ(reader->string(*element, {0, 2}), std::nullopt);
    EXPECT_NEAR(loop.now(), 0.6, 1e-9) << "AXStringForRange, then AXValue";
    EXPECT_EQ(reader->probeSelection().kind, Kind::unavailable);
    EXPECT_NEAR(loop.now(), 0.9, 1e-9);
    EXPECT_EQ(traced().back(), "AX 探测：拿不到聚焦元素");
}

}  // namespace
}  // namespace sivo
