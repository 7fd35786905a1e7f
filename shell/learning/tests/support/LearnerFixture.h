#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cloud/AccountTokenStore.h"
#include "core/prefs/DebugTrace.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"
#include "platform/imk/DocumentClient.h"
#include "shell/learning/CorrectionLearner.h"
#include "shell/ports/AXSelectionReader.h"
#include "shell/selection/AXSelectionReader.h"
#include "testing/desktop/ScriptedDesktop.h"
#include "testing/gateway/TestGateway.h"

namespace sivo::learning::test {

// What one onLearned call handed over.
struct Learned {
    std::vector<CorrectionLexicon::Learned> pairs;
    bool habitsUpdated = false;
    std::function<void()> undo;
};

// A model reply of the reflection: words as (old, new) and habits.
inline std::string reflection(const std::vector<std::pair<std::string, std::string>>& words,
                              const std::vector<std::string>& habits = {}) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [old, word] : words) list.push_back({{"old", old}, {"new", word}});
    return nlohmann::json{{"habits", habits}, {"words", list}}.dump();
}

// A learner in a temporary home with its data folder (the debug log needs it), on a
// manual main loop, beside a scripted desktop whose front application holds the
// document the voice text goes into, read through the working accessibility reader.
class LearnerFixture : public ::testing::Test {
protected:
    LearnerFixture() : scope_(loop_) {
        std::error_code error;
        paths::ensureDataFolder(error);
        AXSelectionReader::setShared(selection::AXSelectionReader::create());
        learner_->onLearned = [this](const CorrectionLearner::LearnedPairs& pairs, bool habits,
                                     std::function<void()> undo) {
            learned_.push_back({pairs, habits, std::move(undo)});
        };
    }
    ~LearnerFixture() override { AXSelectionReader::setShared(nullptr); }

    // A document of the front application.
    imk::DocumentClient& open(const std::string& text = "", imk::Range selection = {0, 0}) {
        document_ = std::make_shared<imk::DocumentClient>("com.apple.TextEdit", text, selection);
        desktop_.activate(desktop_.launch("com.apple.TextEdit", document_));
        return *document_;
    }

    // The voice text as the input controller commits it: shown as the draft (marked
    // text, unless `marked` is false), the learner told, then inserted.
    void dictate(const std::string& text, const std::string& raw = "", bool marked = true) {
        if (marked)
            document_->setMarkedText(text, imk::Range{static_cast<imk::Index>(text::utf16Length(text)), 0},
                                     imk::Range::notFound());
        learner_->voiceWillCommit(text, raw.empty() ? text : raw, document_);
        document_->insertText(text, imk::Range::notFound());
    }

    // The user selects [location, location + length), types `code` a key every 0.1 s
    // and takes `word` with one more key; the engine's commit is reported.
    void retype(imk::Index location, imk::Index length, const std::string& word, const std::string& code) {
        document_->setText(document_->text(), {location, length});
        for (std::size_t i = 0; i <= code.size(); ++i) {
            advance(0.1);
            learner_->noteKeyDown();
        }
        document_->insertText(word, imk::Range::notFound());
        learner_->noteTypedCommit(word, code);
    }

    // An edit made without the engine (a paste, a deletion): one key, the new text.
    void edit(const std::string& text) {
        advance(0.1);
        learner_->noteKeyDown();
        document_->setText(text, {static_cast<imk::Index>(text::utf16Length(text)), 0});
    }

    void advance(double seconds) {
        loop_.advance(seconds);
        loop_.runUntilIdle();
    }

    static std::string debugLog() { return AtomicFile::read(DebugTrace::url()).value_or(""); }
    static bool logged(const std::string& line) { return debugLog().find(line) != std::string::npos; }
    static std::size_t times(const std::string& line) {
        const std::string log = debugLog();
        std::size_t n = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }
    // Runs the loop (real time: the reflection crosses the network) until the line is logged.
    bool waitForLog(const std::string& line, double seconds = 10) {
        return loop_.runUntil([&] { return logged(line); }, seconds);
    }

    testing::TemporaryHome home_;
    ManualMainLoop loop_;
    ScopedMainLoop scope_;
    testing::ScriptedDesktop desktop_;
    std::shared_ptr<imk::DocumentClient> document_;
    std::shared_ptr<CorrectionLearner> learner_ = CorrectionLearner::create();
    std::vector<Learned> learned_;
};

// The same with a test gateway, signed in.
class LearnerOnTheGateway : public LearnerFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway_.running());
        gateway_.useAsGateway();
        ASSERT_TRUE(AccountTokenStore::write(gateway_.signIn("learner@example.com")));
    }

    // The user messages of the reflections the gateway received.
    std::vector<std::string> reflections() const {
        std::vector<std::string> users;
        for (const auto& request : gateway_.requests()) {
            const auto body = nlohmann::json::parse(request["body"].get<std::string>(), nullptr, false);
            if (!body.is_object() || !body["messages"].is_array()) continue;
            for (const auto& message : body["messages"])
                if (message["role"] == "user") users.push_back(message["content"].get<std::string>());
        }
        return users;
    }

    // Settles now and runs until this reflection's outcome is logged.
    bool settleAndReflect() {
        const std::size_t before = times("learn 复盘：");
        learner_->settle(false);
        return loop_.runUntil([&] { return times("learn 复盘：") > before; }, 10);
    }

    testing::TestGateway gateway_;
};

}  // namespace sivo::learning::test
