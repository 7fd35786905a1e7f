#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/enginehost/EngineHost.h"
#include "shell/enginehost/LexiconSync.h"
#include "shell/input/SivoInputController.h"
#include "shell/ports/CorrectionLearner.h"
#include "shell/ports/LearnedToastPanel.h"
#include "shell/ports/VoiceInputCoordinator.h"
#include "testing/ime/ImeHarness.h"

namespace sivo {
namespace {

using namespace std::chrono_literals;
using Learned = CorrectionLexicon::Learned;
constexpr std::uint16_t kRightOption = 61;

// A coordinator that ends with the final text the test gives it.
struct ScriptedVoice final : VoiceInputCoordinator {
    bool isRecording = false;
    bool recording() const override { return isRecording; }
    void begin() override { isRecording = true; }
    void end() override { isRecording = false; }
    void cancel() override { isRecording = false; }
};

// A learner that records what the controller tells it; the test speaks for it.
struct ScriptedLearner final : CorrectionLearner {
    std::vector<std::string> commits;  // "text|document before the insert"
    std::vector<std::string> keys;     // "key" or "commit:text:code"
    std::optional<CorrectionWatch> open;
    std::optional<CorrectionWatch> watch() const override { return open; }
    void voiceWillCommit(const std::string& text, const std::string& raw,
                         std::shared_ptr<imk::TextInput> client) override {
        commits.push_back(text + "|" + client->substring({0, client->length()}).value_or("?"));
        open.emplace(text, raw, 0, "", "", 0, 90);
    }
    void noteKeyDown() override { keys.push_back("key"); }
    void noteTypedCommit(const std::string& text, const std::string& code) override {
        keys.push_back("commit:" + text + ":" + code);
    }
};

struct ToastRecorder final : LearnedToastPanel {
    struct Show {
        std::vector<Learned> pairs;
        bool habitsUpdated;
        std::function<void()> undo;
    };
    std::vector<Show> shows;
    void show(const std::vector<Learned>& pairs, bool habitsUpdated, std::function<void()> onUndo) override {
        shows.push_back({pairs, habitsUpdated, std::move(onUndo)});
    }
};

class LearningHooks : public ::testing::Test {
protected:
    void SetUp() override {
        VoiceInputCoordinator::setFactory([this] { return voice; });
        CorrectionLearner::setFactory([this] { return learner; });
        LearnedToastPanel::setShared(toast);
    }
    void TearDown() override {
        VoiceInputCoordinator::setFactory({});
        CorrectionLearner::setFactory({});
        LearnedToastPanel::setShared(nullptr);
    }

    // One dictation in the harness's document, ending in `final`.
    void dictate(const std::string& final) {
        for (int press = 0; press < 2; ++press) {
            ime.flags(kRightOption, imk::flags::option);
            ime.flags(kRightOption, 0);
        }
        voice->isRecording = false;
        voice->onFinal(final, final);
    }

    // The engine data refresh runs a deployment in real time; wait for it.
    void waitForTheRedeploy() {
        for (int i = 0; i < 50 && EngineHost::shared().engine()->isDeploying(); ++i) {
            std::this_thread::sleep_for(20ms);
            ime.loop.advance(0.1);
        }
        testing::ImeHarness::waitForDeployment();
        ime.loop.runUntilIdle();
    }

    std::string firstCandidateFor(const std::string& letters) {
        ime.type(letters);
        auto controller = std::dynamic_pointer_cast<SivoInputController>(ime.session->controller());
        const auto snapshot = controller->ensureSession()->snapshot();
        std::string first = snapshot && !snapshot->candidates.empty() ? snapshot->candidates[0].text : "";
        ime.key(53, "\x1b");
        return first;
    }

    testing::ImeHarness ime;
    std::shared_ptr<ScriptedVoice> voice = std::make_shared<ScriptedVoice>();
    std::shared_ptr<ScriptedLearner> learner = std::make_shared<ScriptedLearner>();
    std::shared_ptr<ToastRecorder> toast = std::make_shared<ToastRecorder>();
};

TEST_F(LearningHooks, TheLearnerSeesTheVoiceCommitThenTheKeysAndTypedCommits) {
    dictate("张伟明天来开会");
    // Told before the text goes in.
    ASSERT_EQ(learner->commits, (std::vector<std::string>{"张伟明天来开会|"}));
    EXPECT_EQ(ime.document->text(), "张伟明天来开会");
    ime.type("zhang");
    ime.key(49, " ");
    EXPECT_EQ(learner->keys, (std::vector<std::string>{"key", "key", "key", "key", "key", "key", "commit:张:zhang"}));
}

// A learned word reaches typing through the custom phrases: the real engine offers it
// first after the redeploy, and no longer after the undo and the next one.
TEST_F(LearningHooks, ALearnedWordIsTypedFirstAfterTheRedeployAndTheUndoTakesItBack) {
    ASSERT_NE(firstCandidateFor("zhangwei"), "章伟");
    dictate("张伟明天来开会");
    int undos = 0;
    ASSERT_TRUE(LexiconSync::saveLexicon({{"章伟", "zhangwei", "语音常误识别为『张伟』"}}));
    learner->onLearned({{"张伟", "章伟", "zhangwei"}}, false, [&] {
        ++undos;
        ASSERT_TRUE(LexiconSync::saveLexicon({}));
    });
    ASSERT_EQ(toast->shows.size(), 1u);
    EXPECT_EQ(toast->shows[0].pairs, (std::vector<Learned>{{"张伟", "章伟", "zhangwei"}}));
    EXPECT_FALSE(toast->shows[0].habitsUpdated);
    waitForTheRedeploy();
    EXPECT_EQ(firstCandidateFor("zhangwei"), "章伟");

    toast->shows[0].undo();
    EXPECT_EQ(undos, 1);
    waitForTheRedeploy();
    EXPECT_NE(firstCandidateFor("zhangwei"), "章伟");
}

TEST_F(LearningHooks, HabitsAloneShowTheToastWithoutARedeploy) {
    dictate("张伟明天来开会");
    int undos = 0;
    learner->onLearned({}, true, [&] { ++undos; });
    ASSERT_EQ(toast->shows.size(), 1u);
    EXPECT_TRUE(toast->shows[0].pairs.empty());
    EXPECT_TRUE(toast->shows[0].habitsUpdated);
    EXPECT_FALSE(EngineHost::shared().engine()->isDeploying());
    toast->shows[0].undo();
    EXPECT_EQ(undos, 1);
    EXPECT_FALSE(EngineHost::shared().engine()->isDeploying());
}

}  // namespace
}  // namespace sivo
