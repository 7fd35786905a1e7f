#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Dates.h"
#include "platform/desktop/ScriptedAccessibility.h"
#include "platform/ipc/LocalPasteboard.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ui/WindowServer.h"
#include "shell/chrome/StatusChipPanel.h"
#include "shell/input/SivoInputController.h"
#include "shell/ports/AXSelectionReader.h"
#include "shell/ports/VoiceHUDPanel.h"
#include "shell/ports/VoiceHistoryRecorder.h"
#include "shell/ports/VoiceInputCoordinator.h"
#include "shell/selection/AXSelectionReader.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

namespace flags = imk::flags;
constexpr std::uint16_t kRightOption = 61;

// A coordinator the test speaks for: it records while the test says so and
// reports through the callbacks the controller set.
struct ScriptedVoice final : VoiceInputCoordinator {
    bool isRecording = false;
    bool isTranscribing = false;
    bool recording() const override { return isRecording; }
    bool transcribing() const override { return isTranscribing; }
    void begin() override { isRecording = true; }
    void end() override {
        isRecording = false;
        isTranscribing = true;
    }
    void cancel() override { isRecording = isTranscribing = false; }
    void finish(const std::string& raw, const std::string& final) {
        isRecording = isTranscribing = false;
        onFinal(raw, final);
    }
};

struct HUDRecorder final : VoiceHUDPanel {
    std::vector<Rect> begins;
    int detaches = 0, hides = 0;
    void begin(const Rect& near) override { begins.push_back(near); }
    void detach() override { ++detaches; }
    void hide() override { ++hides; }
};

struct HistoryRecorder final : VoiceHistoryRecorder {
    std::vector<std::pair<std::string, SystemTime>> entries;
    void append(std::string_view text, SystemTime at) override { entries.emplace_back(std::string(text), at); }
};

struct ScriptedSelectionReader final : AXSelectionReader {
    bool trusted = false;
    bool focused = false;
    bool editable = false;
    std::optional<Rect> bounds;
    Element element = ScriptedAccessibility::reference(std::make_shared<AccessibleElement>(501));
    bool isTrusted() const override { return trusted; }
    std::optional<Element> focusedElement() override { return focused ? std::optional(element) : std::nullopt; }
    bool isEditable(const Element& e) override { return e == element && editable; }
    std::optional<Rect> selectionBounds(const Element& e) override { return e == element ? bounds : std::nullopt; }
};

class VoiceHooks : public ::testing::Test {
protected:
    void SetUp() override {
        VoiceInputCoordinator::setFactory([this] { return voice; });
        VoiceHUDPanel::setShared(hud);
        VoiceHistoryRecorder::setShared(history);
        AXSelectionReader::setShared(accessibility);
        Clock::setCurrent(std::make_shared<FixedClock>(*dates::parseISO8601("2025-05-01T09:30:00Z")));
    }
    void TearDown() override {
        VoiceInputCoordinator::setFactory({});
        VoiceHUDPanel::setShared(nullptr);
        VoiceHistoryRecorder::setShared(nullptr);
        AXSelectionReader::setShared(nullptr);
        Clock::setCurrent(nullptr);
    }

    // A client of its own, focused.
    std::pair<std::shared_ptr<imk::DocumentClient>, std::shared_ptr<imk::ClientSession>> focus(
        const std::string& bundleID, const std::string& text) {
        auto document =
            std::make_shared<imk::DocumentClient>(bundleID, text, imk::Range{static_cast<imk::Index>(text.size()), 0});
        auto session = ime.connect(document);
        session->activate();
        return {document, session};
    }

    // The voice key, pressed and released, in the client of `session`.
    void pressVoiceKey(imk::ClientSession& session) {
        for (std::uint64_t flags : {flags::option, std::uint64_t{0}}) {
            imk::Event event;
            event.type = imk::Event::flagsChanged;
            event.keyCode = kRightOption;
            event.modifierFlags = flags;
            event.timestamp = ime.clock += 0.15;
            session.handle(event);
        }
    }

    static std::shared_ptr<SivoInputController> controllerOf(const imk::ClientSession& session) {
        return std::dynamic_pointer_cast<SivoInputController>(session.controller());
    }

    testing::ImeHarness ime;
    std::shared_ptr<ScriptedVoice> voice = std::make_shared<ScriptedVoice>();
    std::shared_ptr<HUDRecorder> hud = std::make_shared<HUDRecorder>();
    std::shared_ptr<HistoryRecorder> history = std::make_shared<HistoryRecorder>();
    std::shared_ptr<ScriptedSelectionReader> accessibility = std::make_shared<ScriptedSelectionReader>();
};

TEST_F(VoiceHooks, EveryFinalTextGoesToTheHistoryAndIntoTheClient) {
    ime.session->deactivate();
    auto [document, session] = focus("com.example.editor", "ab");
    hud->hides = 0;
    pressVoiceKey(*session);
    ASSERT_TRUE(voice->isRecording);
    voice->onPhase(VoicePhase::recording);
    voice->onDraft("你好");
    EXPECT_EQ(document->markedText(), "你好");
    pressVoiceKey(*session);
    voice->finish("你好", "你好。");
    EXPECT_EQ(document->text(), "ab你好。");
    ASSERT_EQ(history->entries.size(), 1u);
    EXPECT_EQ(history->entries[0].first, "你好。");
    EXPECT_EQ(history->entries[0].second, *dates::parseISO8601("2025-05-01T09:30:00Z"));
    EXPECT_EQ(hud->hides, 1);
}

TEST_F(VoiceHooks, TheDisplayAnchorsAtTheCaretElseAtTheSelectionBoundsElseAtTheMouse) {
    struct Case {
        const char* name;
        bool reportsCaret;
        bool trusted;
        bool focused;
        std::optional<Rect> bounds;
        std::optional<Rect> want;  // nothing: the client's caret
    };
    const Rect selection(400, 300, 80, 20);
    const std::vector<Case> cases{
        {"the client reports its caret", true, true, true, selection, std::nullopt},
        {"no caret: the focused element's selection", false, true, true, selection, selection},
        {"no caret and no accessibility: the mouse", false, false, true, selection, Rect(700, 420, 1, 1)},
        {"no caret and no focused element: the mouse", false, true, false, selection, Rect(700, 420, 1, 1)},
        {"no caret and no bounds: the mouse", false, true, true, std::nullopt, Rect(700, 420, 1, 1)},
    };
    ime.session->deactivate();
    WindowServer::shared().setMouseLocation({700, 420});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hud->begins.clear();
        auto [document, session] = focus("com.example.editor", "abc");
        document->reportsCaret = c.reportsCaret;
        accessibility->trusted = c.trusted;
        accessibility->focused = c.focused;
        accessibility->bounds = c.bounds;
        pressVoiceKey(*session);
        voice->onPhase(VoicePhase::recording);
        if (c.want) {
            // Looked up in a task of its own.
            EXPECT_TRUE(hud->begins.empty());
            ime.loop.runUntilIdle();
        }
        ASSERT_EQ(hud->begins.size(), 1u);
        EXPECT_EQ(hud->begins[0], c.want.value_or(document->lineHeightRectangle(0)));
        voice->cancel();
        session->deactivate();
    }
}

TEST_F(VoiceHooks, AnAnchorLookedUpAfterTheRecordingEndedShowsNothing) {
    ime.document->reportsCaret = false;
    pressVoiceKey(*ime.session);
    voice->onPhase(VoicePhase::recording);
    voice->cancel();
    controllerOf(*ime.session)->clearVoiceDraft();
    ime.loop.runUntilIdle();
    EXPECT_TRUE(hud->begins.empty());
}

// An error ends the recording: the client's draft goes, also when none was shown yet,
// but an empty marked text never replaces a selection the user made.
TEST_F(VoiceHooks, AnErrorClearsTheDraftEvenBeforeOneWasShownAndKeepsASelection) {
    struct Case {
        const char* name;
        std::optional<std::string> draft;
        imk::Range selection;
        bool told;  // the client gets an empty marked text
    };
    const std::vector<Case> cases{
        {"a draft shown", "你好", {3, 0}, true},
        {"no draft yet, a caret", std::nullopt, {3, 0}, true},
        {"no draft yet, a selection", std::nullopt, {1, 2}, false},
    };
    ime.session->deactivate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [document, session] = focus("com.example.editor", "abc");
        document->setText("abc", c.selection);
        pressVoiceKey(*session);
        ASSERT_TRUE(voice->isRecording);
        if (c.draft) voice->onDraft(*c.draft);
        document->clearCalls();
        voice->cancel();
        voice->onError("没有麦克风：请接入音频输入设备");
        std::vector<std::string> marked;
        for (const auto& call : document->calls())
            if (call["call"] == "setMarkedText") marked.push_back(call["text"]);
        EXPECT_EQ(marked, c.told ? std::vector<std::string>{""} : std::vector<std::string>{});
        EXPECT_EQ(document->text(), "abc");
        EXPECT_EQ(document->markedText(), "");
        if (!c.draft) {
            EXPECT_EQ(document->selection(), c.selection);
        }
        session->deactivate();
    }
}

// The recording began in one client; the final text arrives after focus moved on.
TEST_F(VoiceHooks, DetachedFinalIsInsertedIntoAnEditableFocusedClientElseCopied) {
    struct Case {
        const char* name;
        bool trusted;
        bool editable;
        bool composing;
        bool focusAnother;
        bool inserted;
    };
    const std::vector<Case> cases{
        {"editable focused element", true, true, false, true, true},
        {"read-only focused element", true, false, false, true, false},
        {"no accessibility, the client reports a caret", false, false, false, true, true},
        {"the focused client is composing", true, true, true, true, false},
        {"no focused client", true, true, false, false, false},
    };
    ime.session->deactivate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pasteboard::general().clearContents();
        accessibility->trusted = c.trusted;
        accessibility->focused = true;
        accessibility->editable = c.editable;
        auto [recorded, recordedSession] = focus("com.example.editor", "");
        pressVoiceKey(*recordedSession);
        voice->onDraft("草稿");
        pressVoiceKey(*recordedSession);
        ASSERT_TRUE(voice->isTranscribing);
        recordedSession->deactivate();
        EXPECT_EQ(recorded->markedText(), "");
        EXPECT_EQ(hud->detaches, 1);
        hud->detaches = 0;

        std::shared_ptr<imk::DocumentClient> other;
        std::shared_ptr<imk::ClientSession> otherSession;
        if (c.focusAnother) {
            std::tie(other, otherSession) = focus("com.example.notes", "笔记");
            if (c.composing) {
                imk::Event key;
                key.type = imk::Event::keyDown;
                key.keyCode = testing::ImeHarness::keyCodeOf('n');
                key.characters = key.charactersIgnoringModifiers = "n";
                key.timestamp = ime.clock += 0.15;
                ASSERT_TRUE(otherSession->handle(key));
            }
        }
        voice->finish("原话", "定稿。");
        ime.loop.runUntilIdle();
        ASSERT_EQ(history->entries.size(), 1u);
        history->entries.clear();
        EXPECT_EQ(recorded->text(), "");
        if (c.inserted) {
            EXPECT_EQ(other->text(), "笔记定稿。");
            EXPECT_EQ(Pasteboard::general().string(), std::nullopt);
        } else {
            if (other) {
                EXPECT_EQ(other->text().find("定稿"), std::string::npos);
            }
            EXPECT_EQ(Pasteboard::general().string(), "定稿。");
            EXPECT_EQ(StatusChipPanel::shared().text(), "已复制到剪贴板");
            EXPECT_TRUE(StatusChipPanel::shared().panel().panel().isVisible());
            ime.loop.advance(2.5);
            EXPECT_FALSE(StatusChipPanel::shared().panel().panel().isVisible());
        }
        if (otherSession) otherSession->deactivate();
    }
}

// A paste replacement has lent the pasteboard out when a dictation's final text
// must go to the clipboard: the text waits for the user's items to come back, so the
// restore does not wipe it and the chip does not speak too early.
TEST_F(VoiceHooks, ADetachedFinalWaitsForAPasteToGiveThePasteboardBack) {
    auto& pasteboard = dynamic_cast<LocalPasteboard&>(Pasteboard::general());
    pasteboard.clearContents();
    pasteboard.setString("用户的剪贴板");
    ime.session->deactivate();
    auto [recorded, recordedSession] = focus("com.example.editor", "");
    pressVoiceKey(*recordedSession);
    pressVoiceKey(*recordedSession);
    recordedSession->deactivate();

    auto paster = selection::AXSelectionReader::create();
    bool pasted = false;
    paster->pasteReplace("译文", {}, [&](Result<void>) { pasted = true; });
    ime.loop.advance(0.1);
    ASSERT_EQ(pasteboard.string(), "译文");
    voice->finish("原话", "定稿。");
    ime.loop.runUntilIdle();
    EXPECT_EQ(pasteboard.string(), "译文");
    EXPECT_NE(StatusChipPanel::shared().text(), "已复制到剪贴板");
    ime.loop.advance(0.3);
    EXPECT_TRUE(pasted);
    EXPECT_EQ(pasteboard.string(), "定稿。") << "written after the restore, not wiped by it";
    EXPECT_EQ(pasteboard.pasteboardItems().size(), 1u);
    EXPECT_EQ(StatusChipPanel::shared().text(), "已复制到剪贴板");
}

}  // namespace
}  // namespace sivo
