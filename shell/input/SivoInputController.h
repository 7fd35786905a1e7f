#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/keys/TranslateInputMode.h"
#include "engine/RimeContextSnapshot.h"
#include "engine/RimeEngine.h"
#include "engine/RimeSession.h"
#include "platform/base/Geometry.h"
#include "platform/base/MainLoop.h"
#include "platform/imk/InputMethodKit.h"
#include "shell/candidate/CandidateGridNavigator.h"
#include "shell/candidate/CandidatePanel.h"
#include "shell/input/ModifierKeyGestures.h"
#include "shell/input/TranslateRoute.h"
#include "shell/ports/CorrectionLearner.h"
#include "shell/ports/VoiceInputCoordinator.h"

namespace sivo {

// The input controller: one per client session. It is the key road: it turns the
// client's key events into engine calls, shows the composition as marked text and
// the candidates in the candidate window, commits, and hands the voice and translate
// gestures on. The expanded grid's state and keys are its grid navigator's, the
// translate road its translate route's. Main thread only.
class SivoInputController final : public imk::InputController,
                                  public std::enable_shared_from_this<SivoInputController> {
public:
    static constexpr const char* kClassName = "SivoInputController";
    // Makes the class known to the framework under its name.
    static void registerClass();

    SivoInputController(imk::Server* server, std::shared_ptr<imk::TextInput> client);
    ~SivoInputController() override;

    std::uint64_t recognizedEvents(imk::TextInput* sender) override;
    void activateServer(imk::TextInput* sender) override;
    void deactivateServer(imk::TextInput* sender) override;
    void cancelComposition(imk::TextInput* sender) override;
    bool handleEvent(const imk::Event* event, imk::TextInput* sender) override;
    imk::Menu menu() override;

    // Process-wide state.
    static std::shared_ptr<SivoInputController> activeController();
    static const std::shared_ptr<SivoInputController>& voiceOwner();
    static constexpr imk::Range replaceCurrent = imk::Range::notFound();

    // The session of this client (made anew when missing or stale).
    RimeSession* ensureSession();
    RimeSession* session() const { return session_.get(); }

    // Grid and display state (read by tests and tools).
    const CandidateGridNavigator& grid() const { return grid_; }
    const TranslateInputMode& translateMode() const { return translate_.mode(); }
    bool lastAsciiMode() const { return lastAsciiMode_; }

    // The candidate window's callbacks.
    void selectCandidateFromClick(std::int64_t index, bool global);
    void changePageFromClick(bool backward);
    void toggleCandidateScroll();

    // Voice hooks that the key road reaches.
    static std::shared_ptr<VoiceInputCoordinator> liveVoice();
    void beginVoice(const std::shared_ptr<imk::TextInput>& client);
    void clearVoiceDraft();
    void detachVoice();
    // A fired translate gesture, handed to the translate route; true when claimed.
    bool translateFire(const std::shared_ptr<imk::TextInput>& client);

private:
    bool handleIsolated(const imk::Event& event, imk::TextInput& client);
    bool handleFlagsChanged(const imk::Event& event, imk::TextInput& client, RimeSession& session);
    bool handleKeyDown(const imk::Event& event, imk::TextInput& client, RimeSession& session);
    bool handleCandidateScrollKey(const imk::Event& event, RimeSession& session, imk::TextInput& client);
    std::string pendingCode(RimeSession& session) const;

    void drainCommit(RimeSession& session, imk::TextInput& client, const std::string& pendingCode);
    void syncUI(RimeSession& session, imk::TextInput& client);
    void setMarked(imk::TextInput& client, const std::string& text);
    void hideCandidates();
    // The page the candidate window shows, also to a client that draws candidates
    // itself; nothing hides them there.
    void handCandidatesToClient(const CandidatePage* page);
    const std::shared_ptr<const CandidateStageActions>& candidateActions();

    std::shared_ptr<VoiceInputCoordinator> voiceCoordinator();
    std::shared_ptr<CorrectionLearner> correctionLearner();
    void commitVoice(const std::string& text, const std::string& rawTranscript);
    static void deliverDetachedFinal(const std::string& text);
    // The one place a voice text goes onto the pasteboard, with the chip that says
    // so: in its turn at the pasteboard lock, after any synthetic copy or paste.
    static void copyVoiceTextToPasteboard(const std::string& text);
    // The voice display's anchor when the client's caret rectangle is all zero:
    // the focused element's selection bounds through accessibility, else the mouse.
    // `then` runs in a task of its own on the main loop.
    void resolveVoiceHUDAnchor(imk::TextInput& client, std::function<void(const Rect&)> then);

    std::unique_ptr<RimeSession> session_;
    std::shared_ptr<imk::TextInput> voiceClient_;
    std::shared_ptr<VoiceInputCoordinator> voice_;
    std::shared_ptr<CorrectionLearner> learner_;
    ModifierKeyGestures modifierGestures_;
    TranslateRoute translate_;
    std::uint64_t lastModifiers_ = 0;
    bool lastAsciiMode_ = false;
    CandidateGridNavigator grid_;
    std::shared_ptr<const CandidateStageActions> candidateActions_;
    // Whether the client shows marked text of ours: an empty marked text goes only
    // to a client that has some, so it never eats the user's selection.
    bool markedTextShown_ = false;
    bool clientShowsCandidates_ = false;
};

}  // namespace sivo
