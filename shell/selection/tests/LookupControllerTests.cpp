#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ipc/Pasteboard.h"
#include "platform/ipc/PasteboardLock.h"
#include "platform/ui/WindowServer.h"
#include "shell/ports/TextTransformerSource.h"
#include "shell/selection/LookupController.h"
#include "support/SelectionFixture.h"
#include "testing/doubles/ScriptedTextTransformer.h"

namespace sivo {
namespace {

using selection::LookupCardState;
using testing::ScriptedApp;

constexpr std::uint16_t kTranslateKey = 54;  // right Command, the default binding
constexpr std::uint16_t kShiftKey = 56;
constexpr std::uint16_t kKeyC = 8;

struct ScriptedLookupSource final : TextTransformerSource {
    std::shared_ptr<ScriptedTextTransformer> model = std::make_shared<ScriptedTextTransformer>();
    bool signedIn = true;
    std::shared_ptr<TextTransformer> transformer() override { return signedIn ? model : nullptr; }
};

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

class Lookup : public testing::SelectionFixture {
protected:
    void SetUp() override {
        SelectionFixture::SetUp();
        TextTransformerSource::setShared(source);
        controller = selection::LookupController::create();
        LookupController::setShared(controller);
        controller->installTapIfPossible();
        start = loop.now();
    }
    void TearDown() override {
        LookupController::setShared(nullptr);
        controller.reset();
        TextTransformerSource::setShared(nullptr);
        SelectionFixture::TearDown();
    }

    // Seconds since the test began.
    void to(double t) {
        if (start + t > loop.now()) loop.advance(start + t - loop.now());
        loop.runUntilIdle();
    }
    double now() const { return loop.now() - start; }
    void send(InputEvent event) {
        InputRouter::shared().dispatch(std::move(event));
        loop.runUntilIdle();
    }
    void translateKey(double t, bool down) {
        to(t);
        send(InputEvent::flagsChanged(kTranslateKey, down ? event_flags::command | event_flags::rightCommand : 0));
    }
    // Taps t0 to t0 + 0.1 and t0 + 0.3 to t0 + 0.4: a fire at t0 + 0.4.
    void doubleTap(double t0) {
        translateKey(t0, true);
        translateKey(t0 + 0.1, false);
        translateKey(t0 + 0.3, true);
        translateKey(t0 + 0.4, false);
    }
    void commandC(double t, bool ours) {
        to(t);
        for (bool down : {true, false}) {
            InputEvent e = InputEvent::keyboard(kKeyC, down, event_flags::command, "c");
            if (ours) e.setIntegerValueField(event_field::eventSourceUserData, InputEvent::kSivoUserData);
            send(e);
        }
    }
    // A read-only text with `text` selected, frontmost, the pointer on the selection.
    ScriptedApp& reader(const std::string& text, const std::string& bundle = "com.apple.Preview") {
        ScriptedApp& app = editor(text, {0, static_cast<imk::Index>(text::toUtf16(text).size())}, bundle);
        app.editable = false;
        WindowServer::shared().setMouseLocation({210, 605});
        return app;
    }
    bool cardShown() { return controller->cardVisible() && controller->panel().panel().isVisible(); }
    const std::vector<ScriptedTextTransformer::Call>& calls() { return source->model->calls(); }
    // Closes a card with a key press and lets it fade.
    void closeCard() {
        to(now() + 0.01);
        send(InputEvent::keyboard(53, true));
        to(now() + 0.3);
    }

    std::shared_ptr<ScriptedLookupSource> source = std::make_shared<ScriptedLookupSource>();
    std::shared_ptr<selection::LookupController> controller;
    double start = 0;
};

TEST_F(Lookup, TheDoubleTapOpensTheCardAfterTheClaimWaitUnlessClaimed) {
    reader("serendipity");
    source->model->willReply(std::string("serendipity：意外发现美好事物的运气"), 1);
    doubleTap(0);
    to(0.57);
    EXPECT_FALSE(cardShown());
    EXPECT_TRUE(controller->hasPendingFire());
    to(0.58 + 1e-9);  // 0.4 + 0.18 lies one rounding step past 0.58
    ASSERT_TRUE(cardShown());
    EXPECT_EQ(controller->cardState(), LookupCardState::loading());
    EXPECT_EQ(controller->cardSource(), "serendipity");
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].intent, TransformIntent::define);
    EXPECT_EQ(calls()[0].context.host, HostAppProfile::defaultProfile());
    to(1.58);
    EXPECT_EQ(controller->cardState(), LookupCardState::result("serendipity：意外发现美好事物的运气"));
    closeCard();

    // A claim of the input controller near the fire, either side of it.
    struct Claim {
        double offset;
        bool opens;
    };
    double t0 = 10;
    for (const Claim c :
         {Claim{-1.2, false}, Claim{1.2, false}, Claim{0, false}, Claim{1.21, true}, Claim{-1.21, true}}) {
        SCOPED_TRACE(c.offset);
        doubleTap(t0);
        controller->imkClaimedAt = start + t0 + 0.4 + c.offset;
        to(t0 + 0.6);
        EXPECT_EQ(cardShown(), c.opens);
        closeCard();
        t0 += 10;
    }
}

TEST_F(Lookup, PressesThatAreNoDoubleTap) {
    reader("你好世界");
    struct Step {
        double at;
        std::uint16_t key;
        bool down;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<double> opensAt;  // relative to the first press
    };
    const std::vector<Case> cases{
        {"a press held over 0.35 s",
         {{0, kTranslateKey, true},
          {0.36, kTranslateKey, false},
          {0.45, kTranslateKey, true},
          {0.5, kTranslateKey, false}},
         std::nullopt},
        {"another modifier between the taps",
         {{0, kTranslateKey, true},
          {0.1, kTranslateKey, false},
          {0.15, kShiftKey, true},
          {0.2, kShiftKey, false},
          {0.3, kTranslateKey, true},
          {0.4, kTranslateKey, false}},
         std::nullopt},
        {"a ghost press under 0.06 s is no second tap",
         {{0, kTranslateKey, true},
          {0.1, kTranslateKey, false},
          {0.13, kTranslateKey, true},
          {0.15, kTranslateKey, false},
          {0.3, kTranslateKey, true},
          {0.4, kTranslateKey, false}},
         0.58},
    };
    double t0 = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Step& s : c.steps) {
            to(t0 + s.at);
            const std::uint64_t flags = !s.down              ? 0
                                        : s.key == kShiftKey ? event_flags::shift | event_flags::leftShift
                                                             : event_flags::command | event_flags::rightCommand;
            send(InputEvent::flagsChanged(s.key, flags));
        }
        to(t0 + 0.579);
        EXPECT_FALSE(cardShown());
        to(t0 + 2);
        EXPECT_EQ(cardShown(), c.opensAt.has_value());
        closeCard();
        t0 += 10;
    }
}

TEST_F(Lookup, OurOwnCopyChordTouchesNothingTheUsersKeysCloseAndReset) {
    ScriptedApp& app = reader("serendipity");
    app.accessibility().hung = true;  // read by copying
    app.copy = ScriptedApp::Copy::now;

    // Our chord between the taps leaves the gesture alone; the user's resets it.
    translateKey(0, true);
    translateKey(0.1, false);
    commandC(0.2, true);
    translateKey(0.3, true);
    translateKey(0.4, false);
    to(3);
    ASSERT_TRUE(cardShown());
    EXPECT_EQ(controller->cardSource(), "serendipity");

    // With the card up, our chord keeps it, the user's own Command+C closes it.
    commandC(3.1, true);
    to(3.5);
    EXPECT_TRUE(cardShown());
    commandC(3.6, false);
    EXPECT_FALSE(controller->cardVisible());
    EXPECT_EQ(controller->dismissMonitorCount(), 0u);
    EXPECT_FALSE(controller->observesWorkspace());
    to(3.6 + 0.19);
    EXPECT_TRUE(controller->panel().panel().isVisible()) << "fading";
    to(3.6 + 0.21);
    EXPECT_FALSE(controller->panel().panel().isVisible());

    translateKey(10, true);
    translateKey(10.1, false);
    commandC(10.2, false);
    translateKey(10.3, true);
    translateKey(10.4, false);
    to(13);
    EXPECT_FALSE(cardShown());

    // A key typed while the fire waits for the claim: no card over the typing.
    app.accessibility().hung = false;
    doubleTap(20);
    to(20.5);
    ASSERT_TRUE(controller->hasPendingFire());
    send(InputEvent::keyboard(0, true, 0, "a"));
    EXPECT_FALSE(controller->hasPendingFire());
    to(23);
    EXPECT_FALSE(cardShown());
    EXPECT_TRUE(calls().size() == 1u) << "only the first card asked";
}

TEST_F(Lookup, TheCardGoesToTheSelectionNearThePointerElseToThePointer) {
    ScriptedApp& app = reader("你好世界");
    struct Case {
        const char* name;
        std::optional<Rect> axBounds;  // top-left origin
        Point mouse;
        bool copied;
        Rect anchor;
        const char* logged;
    };
    const std::vector<Case> cases{
        {"selection near the pointer",
         Rect(100, 300, 80, 20),
         {300, 600},
         false,
         Rect(100, 580, 80, 20),
         "S4 卡片锚点=(100.0, 580.0, 80.0, 20.0) 选区盒=(100.0, 580.0, 80.0, 20.0) 鼠标=(300.0, 600.0)"},
        {"selection 500 points away",
         Rect(100, 300, 80, 20),
         {640, 290},
         false,
         Rect(640, 290, 1, 1),
         "S4 卡片锚点=(640.0, 290.0, 1.0, 1.0) 选区盒=(100.0, 580.0, 80.0, 20.0) 鼠标=(640.0, 290.0)"},
        {"copied, no bounds",
         std::nullopt,
         {300.5, 600},
         true,
         Rect(300.5, 600, 1, 1),
         "S4 卡片锚点=(300.5, 600.0, 1.0, 1.0) 选区盒=nil 鼠标=(300.5, 600.0)"},
    };
    double t0 = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.bounds = c.axBounds;
        app.accessibility().hung = c.copied;
        WindowServer::shared().setMouseLocation(c.mouse);
        doubleTap(t0);
        to(t0 + 2);
        ASSERT_TRUE(cardShown());
        EXPECT_EQ(controller->cardAnchor(), c.anchor);
        EXPECT_TRUE(traced(c.logged));
        const Rect card = controller->panel().panel().frame();
        EXPECT_EQ(card.minX(), c.anchor.minX());
        EXPECT_EQ(card.maxY(), c.anchor.minY() - 6) << "below the anchor";
        closeCard();
        t0 += 10;
    }

    // Near the bottom of the screen above the anchor, near the right edge moved left
    // into the visible frame (0, 0, 1440, 875).
    app.accessibility().hung = false;
    app.bounds = Rect(1400, 880, 30, 15);  // y up: 1400, 5
    WindowServer::shared().setMouseLocation({1410, 10});
    doubleTap(t0);
    to(t0 + 2);
    ASSERT_TRUE(cardShown());
    const Rect card = controller->panel().panel().frame();
    EXPECT_EQ(card.minY(), controller->cardAnchor().maxY() + 6);
    EXPECT_EQ(card.maxX(), 1440);
}

TEST_F(Lookup, ClicksScrollsAndSwitchesElsewhereCloseTheCardAClickOnItDoesNot) {
    reader("serendipity");
    ScriptedApp& other = desktop->launch("com.apple.Safari");
    struct Case {
        const char* name;
        std::function<void(testing::ScriptedDesktop&)> act;
    };
    const std::vector<Case> cases{
        {"a click in another application",
         [](testing::ScriptedDesktop& d) {
             d.click({900, 100});
         }},
        {"a scroll there",
         [](testing::ScriptedDesktop& d) {
             d.scroll({900, 100});
         }},
        {"another application activated", [&](testing::ScriptedDesktop& d) { d.activate(other); }},
    };
    double t0 = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->activate(*desktop->app("com.apple.Preview"));
        source->model->willReply(std::string("机缘巧合"), 0.5);
        doubleTap(t0);
        to(t0 + 2);
        ASSERT_TRUE(cardShown());
        EXPECT_EQ(controller->dismissMonitorCount(), 1u);
        EXPECT_TRUE(controller->observesWorkspace());
        EXPECT_EQ(InputRouter::shared().monitorCount(), 1u);

        // A click inside the card is the card's own.
        const Rect card = controller->panel().panel().frame();
        EXPECT_NE(desktop->click({card.midX(), card.midY()}), nullptr);
        to(t0 + 2.5);
        EXPECT_TRUE(controller->cardVisible());

        c.act(*desktop);
        to(t0 + 2.5 + 0.19);
        EXPECT_FALSE(controller->cardVisible());
        EXPECT_TRUE(controller->panel().panel().isVisible());
        EXPECT_TRUE(controller->bloom().retracting());
        to(t0 + 2.5 + 0.21);
        EXPECT_FALSE(controller->panel().panel().isVisible());
        EXPECT_EQ(InputRouter::shared().monitorCount(), 0u);
        EXPECT_FALSE(controller->observesWorkspace());
        t0 += 10;
    }

    // A new double tap over a shown card: its content changes, no new bloom, no new
    // monitors; a lookup still running is dropped.
    desktop->activate(*desktop->app("com.apple.Preview"));
    source->model->willReply(std::string("机缘巧合"), 0.1);
    doubleTap(t0);
    to(t0 + 1);
    ASSERT_EQ(controller->cardState(), LookupCardState::result("机缘巧合"));
    desktop->app("com.apple.Preview")->document()->setText("你好世界", {0, 4});
    source->model->willReply(std::string("Hello world"), 1);
    doubleTap(t0 + 2);
    to(t0 + 2.59);
    EXPECT_EQ(controller->cardSource(), "你好世界");
    EXPECT_EQ(controller->cardState(), LookupCardState::loading());
    EXPECT_TRUE(controller->bloom().bloomed());
    EXPECT_FALSE(controller->bloom().hasPendingBloom());
    EXPECT_EQ(InputRouter::shared().monitorCount(), 1u);
    to(t0 + 3.6);
    EXPECT_EQ(controller->cardState(), LookupCardState::result("Hello world"));
}

TEST_F(Lookup, WhatTheCardSaysBeforeAndInsteadOfAResult) {
    ScriptedApp& app = reader("你好世界");
    std::string long80 = repeat("错", 80);
    struct Case {
        const char* name;
        std::string text;
        bool signedIn;
        std::optional<Result<std::string>> reply;
        std::optional<TransformIntent> asked;
        LookupCardState shown;
    };
    const std::vector<Case> cases{
        {"a phrase is translated", "  你好世界\n", true, std::string("Hello world"), TransformIntent::translate,
         LookupCardState::result("Hello world")},
        {"2001 characters", repeat("字", 2001), true, std::nullopt, std::nullopt,
         LookupCardState::failure("选区超过 2000 字")},
        {"exactly 2000", repeat("字", 2000), true, std::string("ok"), TransformIntent::translate,
         LookupCardState::result("ok")},
        {"signed out", "你好世界", false, std::nullopt, std::nullopt,
         LookupCardState::failure("未登录：请在设置台登录 Sivo 账号后再使用取词")},
        {"a request error", "你好世界", true, Result<std::string>(Error{"chat", 500, long80}),
         TransformIntent::translate, LookupCardState::failure(repeat("错", 60))},
    };
    double t0 = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.document()->setText(c.text, {0, static_cast<imk::Index>(text::toUtf16(c.text).size())});
        source->signedIn = c.signedIn;
        if (c.reply) source->model->willReply(*c.reply, 0.5);
        const std::size_t before = calls().size();
        doubleTap(t0);
        to(t0 + 2);
        ASSERT_TRUE(cardShown());
        EXPECT_EQ(controller->cardState(), c.shown);
        EXPECT_EQ(controller->cardSource(), text::trimWhitespaceAndNewlines(c.text));
        if (c.asked) {
            ASSERT_EQ(calls().size(), before + 1);
            EXPECT_EQ(calls().back().intent, *c.asked);
        } else {
            EXPECT_EQ(calls().size(), before) << "no request";
        }
        closeCard();
        t0 += 10;
    }

    // A blank selection and nothing at all: no card.
    app.document()->setText(" \n ", {0, 3});
    app.copy = ScriptedApp::Copy::never;
    doubleTap(t0);
    to(t0 + 2);
    EXPECT_FALSE(controller->cardVisible());
}

TEST_F(Lookup, AReplacedControllersTapPassesEventsAndGoes) {
    reader("serendipity");
    ASSERT_TRUE(controller->hasTap());
    EXPECT_EQ(InputRouter::shared().tapCount(), 1u);
    std::weak_ptr<selection::LookupController> old = controller;
    auto replacement = selection::LookupController::create();
    LookupController::setShared(replacement);
    controller = replacement;
    ASSERT_TRUE(old.expired());
    controller->installTapIfPossible();
    EXPECT_EQ(InputRouter::shared().tapCount(), 2u);

    // The old tap sees the next event, lets it through and takes itself off.
    to(0.1);
    EXPECT_TRUE(InputRouter::shared().dispatch(InputEvent::flagsChanged(kTranslateKey, event_flags::command)));
    loop.runUntilIdle();
    EXPECT_EQ(InputRouter::shared().tapCount(), 1u);
    translateKey(0.2, false);
    translateKey(0.3, true);
    translateKey(0.4, false);
    to(1);
    EXPECT_TRUE(cardShown()) << "the new controller saw the whole double tap";

    // Installing twice, or without trust, adds nothing.
    controller->installTapIfPossible();
    EXPECT_EQ(InputRouter::shared().tapCount(), 1u);
    LookupController::setShared(nullptr);
    controller = selection::LookupController::create();
    trust->setTrusted(false);
    controller->installTapIfPossible();
    EXPECT_FALSE(controller->hasTap());
    trust->setTrusted(true);
    controller->installTapIfPossible();
    EXPECT_TRUE(controller->hasTap());
}

TEST_F(Lookup, TheCopyWaitsItsTurnAtThePasteboardAndNeverTakesAnothersText) {
    ScriptedApp& app = reader("serendipity");
    app.accessibility().hung = true;
    app.copy = ScriptedApp::Copy::never;
    // Another borrower holds the pasteboard with its own text on it.
    std::optional<PasteboardLock::Lease> held;
    PasteboardLock::shared().acquire([&](PasteboardLock::Lease lease) {
        Pasteboard::general().clearContents();
        Pasteboard::general().setString("别人的字");
        held = std::move(lease);
    });
    loop.runUntilIdle();
    ASSERT_TRUE(held);
    doubleTap(0);
    to(3);
    EXPECT_EQ(app.copies, 0) << "no Command+C while another holds the pasteboard";
    held.reset();
    to(6);
    EXPECT_EQ(app.copies, 1);
    EXPECT_FALSE(controller->cardVisible()) << "the application copied nothing";
    EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace sivo
