// Accessibility on AT-SPI against the GTK 4 text application on a private X server
// and session bus, whose accessibility bus D-Bus activation starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/atspi/ATSPIAccessibility.h"
#include "platform/atspi/ATSPIAccessibilityTrust.h"
#include "platform/base/MainLoop.h"
#include "platform/x11/X11Connection.h"
#include "testing/doubles/ScopedEnv.h"
#include "testing/ibus/IBusDesktop.h"

extern char** environ;

namespace sivo::atspi {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::IBusDesktop;

constexpr double kTimeout = 0.3;

class ATSPIOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SIVO_IBUS_TEXT_APP", SIVO_BINARY_DIR "/testing/ibus/ibus-text-app", 1);
        desktop = std::make_unique<IBusDesktop>(std::vector<fs::path>{SIVO_BINARY_DIR "/testing/ibus/floor.xml"});
        ASSERT_EQ(desktop->failure(), "");
        // Keys straight to the application: no input method between them.
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        ASSERT_TRUE(desktop->startApp());
        display = x11::X11Connection::open();
        ASSERT_TRUE(display);
        AccessibilityTrust::setShared(std::make_shared<ATSPIAccessibilityTrust>());
        ax = std::make_unique<ATSPIAccessibility>(display.get());
    }
    void TearDown() override {
        if (desktop && desktop->appProcess() > 0) kill(desktop->appProcess(), SIGCONT);
        ax.reset();
        AccessibilityTrust::setShared(nullptr);
    }

    // Types `keys` into the focused view and waits until the editor reads `text`.
    void type(const std::string& keys, const std::string& text) {
        ASSERT_EQ(desktop->ask("tap " + keys), "sent");
        ASSERT_EQ(desktop->waitFor([&] { return desktop->text(); }, text), text);
    }
    // Selects the `count` characters before the caret with Shift+Left, as a user does.
    void selectBack(int count, const std::string& expected) {
        desktop->ask("down Shift_L");
        std::string lefts;
        for (int i = 0; i < count; ++i) lefts += " Left";
        desktop->ask("tap" + lefts);
        desktop->ask("up Shift_L");
        ASSERT_EQ(desktop->waitFor([&] { return desktop->ask("selection"); }, expected), expected);
    }

    AXUIElement focused(AXError* error = nullptr) {
        AXUIElement system = ax->createSystemWide();
        ax->setMessagingTimeout(system, kTimeout);
        AXAttributeValue value;
        const AXError e = ax->copyAttributeValue(system, "AXFocusedUIElement", value);
        if (error) *error = e;
        auto element = axElement(value).value_or(AXUIElement());
        if (element) ax->setMessagingTimeout(element, kTimeout);
        return element;
    }
    AXAttributeValue copy(const AXUIElement& element, std::string_view attribute, AXError expected = ax_error::success) {
        AXAttributeValue value;
        EXPECT_EQ(ax->copyAttributeValue(element, attribute, value), expected) << attribute;
        return value;
    }
    AXAttributeValue copy(const AXUIElement& element, std::string_view attribute, AXRange range) {
        AXAttributeValue value;
        EXPECT_EQ(ax->copyParameterizedAttributeValue(element, attribute, range, value), ax_error::success)
            << attribute;
        return value;
    }
    bool settable(const AXUIElement& element, std::string_view attribute) {
        bool answer = false;
        EXPECT_EQ(ax->isAttributeSettable(element, attribute, answer), ax_error::success);
        return answer;
    }

    std::unique_ptr<IBusDesktop> desktop;
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    std::unique_ptr<x11::X11Connection> display;
    std::unique_ptr<ATSPIAccessibility> ax;
};

// The editor with a word selected by keys: its role, text, selection in UTF-16 units
// (astral characters count two), the selection's rectangle where the application
// draws it on the screen, and the selection replaced through EditableText.
TEST_F(ATSPIOnTheDesktop, TheFocusedEditorsTextSelectionAndRectangleAndAReplacement) {
    ASSERT_EQ(desktop->ask("move 200 150"), "origin 200 150");
    type("h e l l o space w o r l d", "hello world");
    selectBack(5, "selection 6 11");

    const AXUIElement editor = focused();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor.processIdentifier(), desktop->appProcess());
    EXPECT_EQ(axText(copy(editor, "AXRole")), u"AXTextArea");
    EXPECT_TRUE(settable(editor, "AXSelectedText"));
    EXPECT_EQ(axText(copy(editor, "AXValue")), u"hello world");
    EXPECT_EQ(axText(copy(editor, "AXSelectedText")), u"world");
    EXPECT_EQ(axRange(copy(editor, "AXSelectedTextRange")), (AXRange{6, 5}));
    EXPECT_EQ(axNumber(copy(editor, "AXNumberOfCharacters")), 11);
    EXPECT_EQ(axText(copy(editor, "AXStringForRange", AXRange{0, 5})), u"hello");

    // Where the application says its selection starts, in root pixels (the primary
    // screen's top left is the root's, one pixel a point).
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(desktop->ask("where").c_str(), "where %d %d %d %d", &x, &y, &w, &h), 4);
    ASSERT_GE(x, 200) << "inside the moved window";
    const auto bounds = axRect(copy(editor, "AXBoundsForRange", AXRange{6, 5}));
    ASSERT_TRUE(bounds);
    EXPECT_NEAR(bounds->minX(), x, 2);
    EXPECT_NEAR(bounds->minY(), y, 2);
    EXPECT_NEAR(bounds->height(), h, 2);
    EXPECT_GT(bounds->width(), 4 * w / 2.0) << "five characters wide";

    ASSERT_EQ(ax->setAttributeValue(editor, "AXSelectedText", std::u16string(u"世界")), ax_error::success);
    EXPECT_EQ(desktop->waitFor([&] { return desktop->text(); }, "hello 世界"), "hello 世界");

    // Characters beyond the basic plane: AT-SPI counts one, the callers two.
    ASSERT_EQ(ax->setAttributeValue(editor, "AXValue", std::u16string(u"a😀b 😀 c")), ax_error::success);
    ASSERT_EQ(desktop->waitFor([&] { return desktop->text(); }, "a😀b 😀 c"), "a😀b 😀 c");
    desktop->ask("tap End");
    selectBack(3, "selection 4 7");
    EXPECT_EQ(axText(copy(editor, "AXSelectedText")), u"😀 c");
    EXPECT_EQ(axRange(copy(editor, "AXSelectedTextRange")), (AXRange{5, 4}));
    EXPECT_EQ(axNumber(copy(editor, "AXNumberOfCharacters")), 9);
    EXPECT_EQ(axText(copy(editor, "AXStringForRange", AXRange{1, 3})), u"😀b");
    ASSERT_EQ(ax->setAttributeValue(editor, "AXSelectedText", std::u16string(u"x")), ax_error::success);
    EXPECT_EQ(desktop->waitFor([&] { return desktop->text(); }, "a😀b x"), "a😀b x");
    // Nothing selected: the insertion point, as an empty range.
    EXPECT_EQ(axRange(copy(editor, "AXSelectedTextRange")), (AXRange{6, 0}));
    EXPECT_EQ(axText(copy(editor, "AXSelectedText")), u"");
}

// Read-only text is static: its selection is read, but it cannot be replaced.
TEST_F(ATSPIOnTheDesktop, AReadOnlyViewsSelectionIsReadButNotReplaced) {
    ASSERT_EQ(desktop->ask("focus reader"), "focused");
    desktop->ask("tap End");
    selectBack(3, "selection 40 43");
    const AXUIElement reader = focused();
    ASSERT_TRUE(reader);
    EXPECT_EQ(axText(copy(reader, "AXRole")), u"AXStaticText");
    EXPECT_FALSE(settable(reader, "AXSelectedText"));
    EXPECT_EQ(axText(copy(reader, "AXSelectedText")), u"dog");
    EXPECT_EQ(axRange(copy(reader, "AXSelectedTextRange")), (AXRange{40, 3}));
    copy(reader, "AXEditableAncestor", ax_error::noValue);
    EXPECT_EQ(ax->setAttributeValue(reader, "AXSelectedText", std::u16string(u"cat")), ax_error::attributeUnsupported);
    EXPECT_EQ(axText(copy(reader, "AXSelectedText")), u"dog");

    // Back in the editor, the focus follows.
    ASSERT_EQ(desktop->ask("focus editor"), "focused");
    EXPECT_EQ(axText(copy(focused(), "AXRole")), u"AXTextArea");
}

// An application that does not answer costs each call its time-out and no more, and
// answers again once it runs; one that is gone is an invalid element.
TEST_F(ATSPIOnTheDesktop, AHungApplicationIsNoAnswerWithinTheTimeOutAndAGoneOneInvalid) {
    type("o k", "ok");
    const AXUIElement editor = focused();
    ASSERT_TRUE(editor);
    ASSERT_EQ(kill(desktop->appProcess(), SIGSTOP), 0);
    for (const char* attribute : {"AXFocusedUIElement", "AXValue", "AXSelectedTextRange"}) {
        SCOPED_TRACE(attribute);
        const auto start = Clock::now();
        AXError error = ax_error::success;
        if (std::string_view(attribute) == "AXFocusedUIElement")
            focused(&error);
        else
            error = ax->copyAttributeValue(editor, attribute, *std::make_unique<AXAttributeValue>());
        const double waited = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(error, ax_error::cannotComplete);
        EXPECT_GE(waited, kTimeout * 0.8);
        EXPECT_LT(waited, kTimeout * 4) << "one time-out, not one per call";
    }
    ASSERT_EQ(kill(desktop->appProcess(), SIGCONT), 0);
    EXPECT_EQ(axText(copy(editor, "AXValue")), u"ok");

    desktop->stopApp();
    AXAttributeValue value;
    EXPECT_EQ(ax->copyAttributeValue(editor, "AXValue", value), ax_error::invalidUIElement);
    AXError error = ax_error::success;
    EXPECT_FALSE(focused(&error));
    EXPECT_EQ(error, ax_error::noValue);
}

// A session bus of our own that has no accessibility service.
class BareBus {
public:
    explicit BareBus(const fs::path& folder) {
        const fs::path config = folder / "bare-bus.conf";
        socket_ = folder / "bare-bus.sock";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << socket_.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>";
        const std::string argument = "--config-file=" + config.string();
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"),
                        const_cast<char*>(argument.c_str()), nullptr};
        posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, argv, environ);
        for (auto end = Clock::now() + std::chrono::seconds(10); !fs::exists(socket_) && Clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~BareBus() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::string address() const { return "unix:path=" + socket_.string(); }

private:
    pid_t pid_ = -1;
    fs::path socket_;
};

// Trusted exactly while the session bus has the accessibility bus; untrusted, every
// call is refused.
TEST_F(ATSPIOnTheDesktop, TrustedOnlyWithTheAccessibilityBus) {
    BareBus bare(desktop->folder());
    struct Case {
        const char* name;
        std::string bus;
        bool trusted;
    };
    const Case cases[] = {
        {"the desktop's session bus", std::getenv("DBUS_SESSION_BUS_ADDRESS"), true},
        {"a session bus without the accessibility service", bare.address(), false},
        {"no session bus", "unix:path=" + (desktop->folder() / "none.sock").string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", c.bus.c_str());
        auto trust = std::make_shared<ATSPIAccessibilityTrust>();
        EXPECT_EQ(trust->isTrusted(), c.trusted);
        EXPECT_EQ(trust->isTrustedWithOptions(true), c.trusted);
        AccessibilityTrust::setShared(trust);
        AXError error = ax_error::success;
        focused(&error);
        EXPECT_EQ(error == ax_error::apiDisabled, !c.trusted) << error;
    }
}

}  // namespace
}  // namespace sivo::atspi
