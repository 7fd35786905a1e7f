#include <gtest/gtest.h>

#include <fstream>

#include "core/prefs/PreferencesStore.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ipc/Workspace.h"
#include "platform/imk/WireFormat.h"
#include "platform/ui/WindowServer.h"
#include "shell/candidate/CandidatePanel.h"
#include "shell/chrome/StatusChipPanel.h"
#include "shell/enginehost/EngineHost.h"
#include "shell/enginehost/LexiconSync.h"
#include "shell/enginehost/RimeConfigSyncReceiver.h"
#include "shell/input/SivoInputController.h"
#include "shell/ports/LookupController.h"
#include "shell/ports/MeetingRecorder.h"
#include "shell/ports/SelectionTranslator.h"
#include "shell/ports/VoiceInputCoordinator.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

using imk::NSNotFound;
using imk::Range;
using nlohmann::json;
namespace flags = imk::flags;

constexpr std::uint16_t kSpace = 49, kTab = 48, kDown = 125, kUp = 126, kRight = 124, kEscape = 53;
constexpr std::uint16_t kShiftL = 56, kOptionR = 61, kCommandR = 54, kCommandL = 55;

std::shared_ptr<SivoInputController> controllerOf(const imk::ClientSession& session) {
    return std::dynamic_pointer_cast<SivoInputController>(session.controller());
}

json call(const std::string& name, const std::string& text, Range selection) {
    return {{"call", name},
            {"text", text},
            {"selection", imk::wire::encode(selection)},
            {"replacement", imk::wire::encode(Range::notFound())}};
}

class InputControllerRoad : public ::testing::Test {
protected:
    testing::ImeHarness ime;
    Panel& window() { return CandidatePanel::shared().panel(); }
};

TEST_F(InputControllerRoad, TypingShowsMarkedTextAndTheWindowAtTheCaretThenSpaceCommits) {
    ime.type("nihao");
    EXPECT_EQ(ime.document->markedText(), "ni hao");
    EXPECT_EQ(ime.document->selection(), (Range{6, 0})) << "the selection sits at the end of the marked text";
    EXPECT_EQ(ime.document->calls().back(), call("setMarkedText", "ni hao", {6, 0}));

    ASSERT_TRUE(window().isVisible());
    const Rect caret = ime.document->lineHeightRectangle(0);
    EXPECT_EQ(CandidatePanel::shared().caret, caret);
    EXPECT_LE(window().frame().maxY(), caret.minY()) << "opens below the caret";
    EXPECT_NEAR(window().frame().maxY(), caret.minY() - CandidatePanel::caretGap, 40);

    ime.document->clearCalls();
    EXPECT_TRUE(ime.key(kSpace, " "));
    EXPECT_EQ(ime.document->text(), "你好");
    ASSERT_EQ(ime.document->calls().size(), 1u)
        << ime.document->calls().back().dump() << ": the insert replaces the marked text; no empty marked text follows";
    EXPECT_EQ(ime.document->calls()[0],
              (json{{"call", "insertText"}, {"text", "你好"}, {"replacement", imk::wire::encode(Range::notFound())}}));
    EXPECT_FALSE(window().isVisible());
}

// Inside a client's request the answer goes out at once and the window follows at
// the frame, with the page of the session as it then stands.
TEST_F(InputControllerRoad, InsideARequestTheWindowTakesTheSessionsPageAtTheFrame) {
    {
        WindowServer::DeferredUpdates later;
        ime.type("ni");
        ime.type("hao");
        EXPECT_EQ(ime.document->markedText(), "ni hao");
        EXPECT_FALSE(window().isVisible());
    }
    const std::string shown = imk::wire::visiblePanels().dump();
    ASSERT_TRUE(window().isVisible());
    EXPECT_NE(shown.find("你好"), std::string::npos) << shown;
    EXPECT_EQ(CandidatePanel::shared().caret, ime.document->lineHeightRectangle(0));

    // The composition gone before the frame came: no empty window.
    {
        WindowServer::DeferredUpdates later;
        ime.type("ma");
        controllerOf(*ime.session)->session()->clearComposition();
    }
    WindowServer::shared().flushUpdates();
    EXPECT_FALSE(window().isVisible());
}

TEST_F(InputControllerRoad, EscapeClearsTheCompositionWithOneEmptyMarkedText) {
    ime.type("ni");
    ime.document->clearCalls();
    EXPECT_TRUE(ime.key(kEscape, "\x1b"));
    ASSERT_EQ(ime.document->calls().size(), 1u);
    EXPECT_EQ(ime.document->calls()[0], call("setMarkedText", "", {0, 0}));
    EXPECT_EQ(ime.document->text(), "");
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(ime.key(kEscape, "\x1b")) << "nothing composed: Escape goes to the client";
}

TEST_F(InputControllerRoad, ShiftTogglesAsciiModeAndFlashesTheChip) {
    auto controller = controllerOf(*ime.session);
    EXPECT_FALSE(ime.flags(kShiftL, flags::shift));
    EXPECT_FALSE(ime.flags(kShiftL, 0));
    EXPECT_TRUE(controller->session()->option("ascii_mode"));
    EXPECT_EQ(StatusChipPanel::shared().text(), "EN");
    EXPECT_TRUE(StatusChipPanel::shared().panel().panel().isVisible());
    EXPECT_TRUE(StatusChipPanel::shared().hasPendingRevert());
    ime.loop.advance(0.9);
    EXPECT_FALSE(StatusChipPanel::shared().hasPendingRevert()) << "the flash lasts 0.9 s";

    EXPECT_FALSE(ime.key(ime.keyCodeOf('a'), "a")) << "ASCII mode: the letter goes to the client";

    ime.flags(kShiftL, flags::shift);
    ime.flags(kShiftL, 0);
    EXPECT_FALSE(controller->session()->option("ascii_mode"));
    EXPECT_EQ(StatusChipPanel::shared().text(), "中");
}

TEST(InputControllerSelection, AModifierTapNeverDeletesTheUsersSelection) {
    testing::ImeHarness ime("com.example.editor", "hello world", Range{0, 5});
    ime.flags(kShiftL, flags::shift);
    ime.flags(kShiftL, 0);
    ime.flags(kShiftL, flags::shift);
    ime.flags(kShiftL, 0);
    EXPECT_TRUE(ime.document->calls().empty()) << ime.document->calls().front().dump();
    EXPECT_EQ(ime.document->text(), "hello world");
    EXPECT_EQ(ime.document->selection(), (Range{0, 5}));
}

TEST_F(InputControllerRoad, TabOpensTheGridAndItsKeysMoveAndSelect) {
    auto controller = controllerOf(*ime.session);
    ime.type("ni");
    ASSERT_TRUE(ime.key(kTab, "\t"));
    ASSERT_TRUE(controller->grid().expanded());
    ASSERT_TRUE(controller->grid().last());
    const CandidateScrollData grid = *controller->grid().last();
    ASSERT_GE(grid.rows.size(), 3u);
    EXPECT_EQ(grid.currentRow, 0);
    EXPECT_EQ(grid.highlightedGlobal, 0);

    EXPECT_TRUE(ime.key(kRight, ""));
    EXPECT_EQ(controller->grid().last()->highlightedGlobal, 1);
    EXPECT_TRUE(ime.key(kDown, ""));
    EXPECT_EQ(controller->grid().last()->currentRow, 1);
    EXPECT_TRUE(ime.key(24, "="));
    EXPECT_EQ(controller->grid().last()->currentRow, 2);
    EXPECT_TRUE(ime.key(27, "-"));
    EXPECT_EQ(controller->grid().last()->currentRow, 1);

    // "q" picks the first item of the row below the current one.
    const auto afterMoves = *controller->grid().last();
    const auto picked = afterMoves.rows[2][0].candidate.text;
    EXPECT_TRUE(ime.key(ime.keyCodeOf('q'), "q"));
    EXPECT_EQ(ime.document->text(), picked);
    EXPECT_FALSE(controller->grid().expanded());
    EXPECT_FALSE(window().isVisible());
}

TEST_F(InputControllerRoad, GridDigitsSelectInTheCurrentRowAndUpAtTheTopCollapses) {
    auto controller = controllerOf(*ime.session);
    ime.type("shi");
    ime.key(kTab, "\t");
    ASSERT_TRUE(controller->grid().last());
    EXPECT_TRUE(ime.key(kUp, ""));
    EXPECT_FALSE(controller->grid().expanded()) << "Up on the top row closes the grid";
    EXPECT_TRUE(window().isVisible());

    ime.key(kTab, "\t");
    const auto second = controller->grid().last()->rows[0][1].candidate.text;
    EXPECT_TRUE(ime.key(19, "2"));
    EXPECT_EQ(ime.document->text(), second);
}

TEST_F(InputControllerRoad, TabWithoutCandidatesAndCommandChordsGoToTheClient) {
    EXPECT_FALSE(ime.key(kTab, "\t"));
    ime.type("ni");
    ime.document->clearCalls();
    EXPECT_FALSE(ime.key(ime.keyCodeOf('c'), "c", flags::command)) << "a Command chord passes to the client";
    EXPECT_TRUE(ime.document->calls().empty());
    EXPECT_EQ(ime.document->markedText(), "ni");
}

TEST_F(InputControllerRoad, ClickingACandidateOfTheSecondPageSelectsWithinThePage) {
    auto controller = controllerOf(*ime.session);
    ime.type("ni");
    ASSERT_TRUE(ime.key(121, ""));  // Page Down
    const auto page = controller->session()->snapshot();
    ASSERT_TRUE(page);
    ASSERT_EQ(page->pageNumber, 1);
    const auto expected = page->candidates[1].text;
    controller->selectCandidateFromClick(1, false);
    EXPECT_EQ(ime.document->text(), expected);
}

TEST(InputControllerCaret, AClientWithoutACaretGetsTheWindowAtTheMouse) {
    testing::ImeHarness ime;
    ime.document->reportsCaret = false;
    WindowServer::shared().setMouseLocation({700, 400});
    ime.type("ni");
    EXPECT_EQ(CandidatePanel::shared().caret, Rect(700, 400, 1, 1));
    EXPECT_TRUE(CandidatePanel::shared().panel().isVisible());
}

TEST(InputControllerSessions, ARedeployLosesTheCompositionAndTheNextKeyStartsAfresh) {
    testing::ImeHarness ime;
    auto controller = controllerOf(*ime.session);
    ime.type("ni");
    EngineHost::shared().engine()->redeploy(false, true);
    EXPECT_FALSE(controller->session()->isValid());
    ime.type("hao");
    EXPECT_EQ(controller->session()->input(), "hao");
}

// Doubles of the voice and translation services that record what reaches them.
struct RecordingVoice final : VoiceInputCoordinator {
    int begins = 0, ends = 0, cancels = 0;
    bool isRecording = false;
    bool recording() const override { return isRecording; }
    void begin() override {
        ++begins;
        isRecording = true;
    }
    void end() override {
        ++ends;
        isRecording = false;
    }
    void cancel() override {
        ++cancels;
        isRecording = false;
    }
};

struct RecordingTranslator final : SelectionTranslator {
    std::vector<Range> ranges;
    bool translate(const std::shared_ptr<imk::TextInput>&, Range range, const Rect&) override {
        ranges.push_back(range);
        return true;
    }
};

struct RecordingLookup final : LookupController {
    int installs = 0;
    void installTapIfPossible() override { ++installs; }
};

class InputControllerGestures : public ::testing::Test {
protected:
    std::shared_ptr<RecordingVoice> voice = std::make_shared<RecordingVoice>();
    std::shared_ptr<RecordingTranslator> translator = std::make_shared<RecordingTranslator>();
    std::shared_ptr<RecordingLookup> lookup = std::make_shared<RecordingLookup>();

    void SetUp() override {
        VoiceInputCoordinator::setFactory([this] { return voice; });
        SelectionTranslator::setFactory([this] { return translator; });
        LookupController::setShared(lookup);
    }
    // The factories hold this fixture: the next test must not reach it.
    void TearDown() override {
        VoiceInputCoordinator::setFactory({});
        SelectionTranslator::setFactory({});
        LookupController::setShared(nullptr);
    }
};

TEST_F(InputControllerGestures, TheVoiceKeyStartsAndEndsARecordingAndSwallowsTyping) {
    testing::ImeHarness ime;
    ime.type("ni");
    EXPECT_TRUE(ime.flags(kOptionR, flags::option));
    EXPECT_EQ(voice->begins, 1);
    EXPECT_EQ(ime.document->markedText(), "ni") << "starting a recording leaves the marked text to the voice draft";
    EXPECT_FALSE(CandidatePanel::shared().panel().isVisible());
    EXPECT_TRUE(ime.flags(kOptionR, 0));

    EXPECT_TRUE(ime.key(ime.keyCodeOf('a'), "a")) << "typing is swallowed while recording";
    ime.clock += 0.2;
    EXPECT_TRUE(ime.flags(kOptionR, flags::option));
    EXPECT_EQ(voice->ends, 1);
    EXPECT_TRUE(ime.flags(kOptionR, 0));
}

TEST_F(InputControllerGestures, TheVoiceKeyInAnExcludedApplicationPassesThrough) {
    testing::ImeHarness ime("com.example.Terminal");
    ASSERT_TRUE(PreferencesStore().set("sivo.voice.excludedApps", "com.other.app,COM.EXAMPLE.TERMINAL"));
    EXPECT_FALSE(ime.flags(kOptionR, flags::option));
    EXPECT_FALSE(ime.flags(kOptionR, 0));
    EXPECT_EQ(voice->begins, 0);
}

TEST_F(InputControllerGestures, ADoubleTapOfTheTranslateKeyReachesTheSelectionTranslator) {
    testing::ImeHarness ime("com.example.editor", "hello world", Range{6, 5});
    auto tap = [&](double down, double up) {
        ime.clock = down - 0.15;
        ime.flags(kCommandR, flags::command);
        ime.clock = up - 0.15;
        ime.flags(kCommandR, 0);
    };
    tap(200.0, 200.1);
    tap(200.3, 200.4);
    ime.loop.runUntilIdle();
    ASSERT_EQ(translator->ranges.size(), 1u);
    EXPECT_EQ(translator->ranges[0], (Range{6, 5}));
    EXPECT_EQ(lookup->installs, 1);
    EXPECT_DOUBLE_EQ(lookup->imkClaimedAt, 200.4);
    EXPECT_EQ(ime.document->text(), "hello world");
}

TEST_F(InputControllerGestures, TheTranslateKeyDuringARecordingEndsItAsPolishAndTranslate) {
    testing::ImeHarness ime;
    ime.flags(kOptionR, flags::option);
    ime.flags(kOptionR, 0);
    ASSERT_TRUE(voice->isRecording);
    EXPECT_FALSE(ime.flags(kCommandR, flags::command));
    EXPECT_EQ(voice->ends, 1);
    EXPECT_EQ(voice->finalIntent, TransformIntent::polishAndTranslate);
    EXPECT_EQ(lookup->installs, 1);
}

TEST_F(InputControllerGestures, WithoutAccessibilityADoubleTapWithACaretTogglesTranslateWhileTyping) {
    testing::ImeHarness ime("com.example.editor", "abc", Range{3, 0});
    translator->ranges.clear();
    for (double t : {300.0, 300.3}) {
        ime.clock = t - 0.15;
        ime.flags(kCommandR, flags::command);
        ime.clock = t + 0.1 - 0.15;
        ime.flags(kCommandR, 0);
    }
    ime.loop.runUntilIdle();
    auto controller = controllerOf(*ime.session);
    EXPECT_TRUE(controller->translateMode().isOn());
    EXPECT_EQ(StatusChipPanel::shared().pinnedText(), "译写 → English");

    // While the mode is on, commits collect in the draft shown before the preedit.
    ime.document->clearCalls();
    ime.type("nihao");
    ime.key(kSpace, " ");
    ime.type("ni");
    EXPECT_EQ(controller->translateMode().draft(), "你好");
    EXPECT_EQ(ime.document->markedText(), "你好ni");
    for (const auto& c : ime.document->calls()) EXPECT_EQ(c["call"], "setMarkedText") << c.dump();
}

// The menu: its items in order, and what they do.
struct RecordingWorkspace final : Workspace {
    std::vector<std::filesystem::path> opened;
    std::optional<std::filesystem::path> urlForApplication(const std::string&) override { return std::nullopt; }
    bool openApplication(const std::filesystem::path& url) override {
        opened.push_back(url);
        return true;
    }
};

struct RecordingRecorder final : MeetingRecorder {
    int toggles = 0, folders = 0;
    std::string menuTitle() const override { return "结束会议录音 · 麦克风（00:42）"; }
    void toggle() override { ++toggles; }
    void openFolder() override { ++folders; }
};

TEST(InputMenu, ListsItsItemsAndCarriesThemOut) {
    testing::ImeHarness ime;
    auto workspace = std::make_shared<RecordingWorkspace>();
    auto recorder = std::make_shared<RecordingRecorder>();
    Workspace::setShared(workspace);
    MeetingRecorder::setShared(recorder);

    auto menu = ime.session->menu();
    ASSERT_EQ(menu.items.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"设置…", "showPhraseSettings:"},
        {"重新加载词库并部署", "reloadPhrases:"},
        {"", ""},
        {"结束会议录音 · 麦克风（00:42）", "toggleMeetingMinutes:"},
        {"打开会议纪要文件夹", "openMeetingMinutesFolder:"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(menu.items[i].title, expected[i].first) << i;
        EXPECT_EQ(menu.items[i].action, expected[i].second) << i;
        EXPECT_EQ(menu.items[i].keyEquivalent, "") << i;
    }
    EXPECT_TRUE(menu.items[2].isSeparator);

    // No settings program anywhere: the chip says so at the bottom centre.
    menu.items[0].perform();
    EXPECT_TRUE(workspace->opened.empty());
    EXPECT_EQ(StatusChipPanel::shared().text(), "未找到「Sivo 设置」app，重跑 make install 或重装 pkg");

    // In both application folders: the user's own wins.
    const auto own = ime.home.path() / "Applications" / "SivoSettings.app";
    std::filesystem::create_directories(own);
    menu.items[0].perform();
    ASSERT_EQ(workspace->opened.size(), 1u);
    EXPECT_EQ(workspace->opened[0], own);

    menu.items[3].perform();
    menu.items[4].perform();
    EXPECT_EQ(recorder->toggles, 1);
    EXPECT_EQ(recorder->folders, 1);
}

// The engine-configuration notification rewrites the engine's files and redeploys.
class EngineConfiguration : public ::testing::Test {
protected:
    testing::ImeHarness ime;
    void SetUp() override { RimeConfigSyncReceiver::shared().startObserving(); }

    std::vector<std::string> candidatesFor(const std::string& letters) {
        ime.type(letters);
        std::vector<std::string> texts;
        if (auto snapshot = controllerOf(*ime.session)->session()->snapshot())
            for (const auto& c : snapshot->candidates) texts.push_back(c.text);
        ime.key(kEscape, "\x1b");
        return texts;
    }
};

TEST_F(EngineConfiguration, ABurstOfNotificationsRedeploysOnceWithTheNewFiles) {
    auto controller = controllerOf(*ime.session);
    ime.type("a");
    ASSERT_TRUE(controller->session()->isValid());
    ASSERT_TRUE(LexiconSync::saveSnippets({SnippetEntry{"sivoo", "思沃输入法"}}));

    for (int i = 0; i < 3; ++i) ime.notifications->post(std::string(LexiconSync::rimeConfigDidChange));
    ime.loop.runUntilIdle();
    EXPECT_TRUE(RimeConfigSyncReceiver::shared().refreshPending()) << "coalesced into one pending refresh";
    EXPECT_TRUE(controller->session()->isValid()) << "nothing redeployed during the burst";
    EXPECT_EQ(ime.loop.pendingTimers(), 1u);

    ime.loop.advance(RimeConfigSyncReceiver::kQuietSeconds);
    EXPECT_FALSE(RimeConfigSyncReceiver::shared().refreshPending());
    EXPECT_FALSE(controller->session()->isValid()) << "redeployed";
    EXPECT_NE(std::ifstream(EngineHost::shared().rimeDataDir() / "custom_phrase.txt").peek(), EOF);
    ime.waitForDeployment();

    const auto texts = candidatesFor("sivoo");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "思沃输入法"), texts.end());
}

TEST_F(EngineConfiguration, ARefreshWaitsForARunningDeploymentInsteadOfTearingItDown) {
    auto controller = controllerOf(*ime.session);
    ime.type("a");
    RimeSession* before = controller->session();
    auto* engine = EngineHost::shared().engine();
    engine->deploy(true, false);  // a full check takes the engine a while
    EngineHost::shared().refreshEngineData();
    ASSERT_EQ(ime.loop.pendingTimers(), 1u) << "the redeploy waits on the loop";

    ime.waitForDeployment();
    EXPECT_TRUE(before->isValid()) << "the running deployment was not torn down";
    EXPECT_EQ(before->input(), "a");

    ime.loop.advance(0.1);
    EXPECT_FALSE(before->isValid()) << "redeployed once the deployment had ended";
    ime.waitForDeployment();
    ime.type("ni");
    EXPECT_EQ(controller->session()->input(), "ni");
}

}  // namespace
}  // namespace sivo
