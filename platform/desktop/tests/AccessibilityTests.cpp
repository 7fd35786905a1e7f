#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/base/MainLoop.h"
#include "platform/desktop/Accessibility.h"
#include "platform/desktop/LocalAccessibilityTrust.h"
#include "platform/desktop/ScriptedAccessibility.h"
#include "platform/ipc/ScriptedApplications.h"
#include "platform/ipc/Workspace.h"

namespace sivo {
namespace {

// Two running applications, one a text editor with a focused text area.
class AccessibilityTree : public ::testing::Test {
protected:
    void SetUp() override {
        Workspace::setShared(workspace);
        AccessibilityTrust::setShared(trust);
        applications->launch({501, "com.apple.TextEdit", "TextEdit"});
        applications->launch({502, "com.google.Chrome", "Google Chrome"});
        auto& editor = ax.application(501);
        editor.focused = field;
        field->set("AXRole", u"AXTextArea");
        field->set("AXSelectedText", u"世界");
        field->makeSettable("AXSelectedText", [this](const AXAttributeValue& v) {
            field->set("AXSelectedText", v);
            return ax_error::success;
        });
        ax.application(502).focused = std::make_shared<AccessibleElement>(502);
        applications->activate(501);
    }
    void TearDown() override {
        Workspace::setShared(std::make_shared<Workspace>());
        AccessibilityTrust::setShared(nullptr);
    }

    AXUIElement focused() {
        AXUIElement system = ax.createSystemWide();
        ax.setMessagingTimeout(system, 0.3);
        AXAttributeValue value;
        if (ax.copyAttributeValue(system, "AXFocusedUIElement", value) != ax_error::success) return {};
        return axElement(value).value_or(AXUIElement());
    }

    ManualMainLoop loop;
    ScopedMainLoop scope{loop};
    std::shared_ptr<ScriptedApplications> applications = std::make_shared<ScriptedApplications>();
    std::shared_ptr<Workspace> workspace = std::make_shared<Workspace>(applications);
    std::shared_ptr<LocalAccessibilityTrust> trust = std::make_shared<LocalAccessibilityTrust>(true);
    ScriptedAccessibility ax;
    std::shared_ptr<AccessibleElement> field = std::make_shared<AccessibleElement>(501);
};

TEST_F(AccessibilityTree, TheFocusedElementFollowsTheFrontmostApplication) {
    AXUIElement element = focused();
    ASSERT_TRUE(element);
    EXPECT_EQ(element, ScriptedAccessibility::reference(field));
    EXPECT_EQ(element.processIdentifier(), 501);
    AXAttributeValue value;
    ASSERT_EQ(ax.copyAttributeValue(element, "AXSelectedText", value), ax_error::success);
    EXPECT_EQ(axText(value), u"世界");
    EXPECT_EQ(axNumber(value), std::nullopt) << "a text is not a number";
    EXPECT_EQ(ax.copyAttributeValue(element, "AXNumberOfCharacters", value), ax_error::attributeUnsupported);

    bool settable = false;
    ASSERT_EQ(ax.isAttributeSettable(element, "AXSelectedText", settable), ax_error::success);
    EXPECT_TRUE(settable);
    ASSERT_EQ(ax.isAttributeSettable(element, "AXRole", settable), ax_error::success);
    EXPECT_FALSE(settable);
    EXPECT_EQ(ax.setAttributeValue(element, "AXSelectedText", std::u16string(u"world")), ax_error::success);
    ax.copyAttributeValue(element, "AXSelectedText", value);
    EXPECT_EQ(axText(value), u"world");

    applications->activate(502);
    EXPECT_NE(focused(), element);
    EXPECT_EQ(focused().processIdentifier(), 502);
    applications->terminate(502);
    EXPECT_FALSE(focused()) << "no frontmost application, no focused element";
}

TEST_F(AccessibilityTree, ErrorsByThePlatformsNumbers) {
    AXUIElement element = focused();
    AXAttributeValue value;
    field->fail("AXSelectedText", ax_error::noValue);
    EXPECT_EQ(ax.copyAttributeValue(element, "AXSelectedText", value), -25212);
    field->fail("AXSelectedText", ax_error::cannotComplete);
    EXPECT_EQ(ax.copyAttributeValue(element, "AXSelectedText", value), -25204);
    EXPECT_EQ(ax.copyParameterizedAttributeValue(element, "AXStringForRange", AXRange{0, 1}, value), -25213);
    EXPECT_EQ(ax.copyAttributeValue(ax.createApplication(4242), "AXRole", value), ax_error::invalidUIElement);

    trust->setTrusted(false);
    EXPECT_EQ(ax.copyAttributeValue(ax.createSystemWide(), "AXFocusedUIElement", value), ax_error::apiDisabled);
    EXPECT_EQ(ax.copyAttributeValue(element, "AXRole", value), ax_error::apiDisabled);
}

TEST_F(AccessibilityTree, AHungApplicationCostsEachCallItsTimeOutOnTheLoopsClock) {
    AXUIElement element = focused();
    ax.application(501).hung = true;
    int fired = 0;
    loop.postAfter(0.1, [&] { ++fired; });
    AXAttributeValue value;
    ax.setMessagingTimeout(element, 0.3);
    EXPECT_EQ(ax.copyAttributeValue(element, "AXSelectedText", value), ax_error::cannotComplete);
    EXPECT_DOUBLE_EQ(loop.now(), 0.3);
    EXPECT_EQ(fired, 0) << "nothing runs while the main thread waits";
    EXPECT_FALSE(focused()) << "the system-wide element waits on the frontmost application too";
    EXPECT_DOUBLE_EQ(loop.now(), 0.6);

    AXUIElement plain = ScriptedAccessibility::reference(field);  // no time-out of its own
    bool settable = true;
    EXPECT_EQ(ax.isAttributeSettable(plain, "AXSelectedText", settable), ax_error::cannotComplete);
    EXPECT_DOUBLE_EQ(loop.now(), 0.6 + Accessibility::kDefaultMessagingTimeout);
    loop.runUntilIdle();
    EXPECT_EQ(fired, 1);
}

TEST_F(AccessibilityTree, ABrowserBuildsItsTreeOnceASwitchIsOn) {
    auto& browser = ax.application(502);
    browser.buildsTreeOnDemand = true;
    browser.treeDelay = 0.2;
    browser.switches = {"AXEnhancedUserInterface"};
    applications->activate(502);
    EXPECT_FALSE(focused());

    AXUIElement app = ax.createApplication(502);
    bool settable = true;
    ASSERT_EQ(ax.isAttributeSettable(app, "AXManualAccessibility", settable), ax_error::success);
    EXPECT_FALSE(settable);
    EXPECT_EQ(ax.setAttributeValue(app, "AXManualAccessibility", true), ax_error::attributeUnsupported);
    EXPECT_EQ(ax.setAttributeValue(app, "AXEnhancedUserInterface", std::int64_t{1}), ax_error::illegalArgument);
    EXPECT_EQ(ax.setAttributeValue(app, "AXEnhancedUserInterface", true), ax_error::success);
    EXPECT_EQ(browser.switchedOn, (std::set<std::string, std::less<>>{"AXEnhancedUserInterface"}));
    loop.advance(0.1);
    EXPECT_FALSE(focused()) << "the tree takes a moment to build";
    loop.advance(0.1);
    EXPECT_TRUE(focused());
}

}  // namespace
}  // namespace sivo
