#include "shell/input/SivoInputController.h"

#include <algorithm>

#include "core/engineconfig/KeyboardPreferences.h"
#include "core/engineconfig/SuperTipsPrompt.h"
#include "core/keys/DetachedFinalRouting.h"
#include "core/prefs/DebugTrace.h"
#include "platform/base/SystemLog.h"
#include "platform/base/Text.h"
#include "platform/imk/CandidateListClient.h"
#include "platform/imk/KeyCodes.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ipc/PasteboardLock.h"
#include "platform/ui/WindowServer.h"
#include "shell/chrome/StatusChipPanel.h"
#include "shell/enginehost/EngineHost.h"
#include "shell/input/ClientCaret.h"
#include "shell/input/ModifierKeyGestures.h"
#include "shell/input/SettingsLauncher.h"
#include "shell/input/X11KeyMapper.h"
#include "shell/ports/AXSelectionReader.h"
#include "shell/ports/LearnedToastPanel.h"
#include "shell/ports/LookupController.h"
#include "shell/ports/MeetingRecorder.h"
#include "shell/ports/VoiceEscapeGuard.h"
#include "shell/ports/VoiceHUDPanel.h"
#include "shell/ports/VoiceHistoryRecorder.h"

namespace sivo {

using imk::Event;
using imk::NSNotFound;
using imk::Range;
using imk::TextInput;
namespace keyCode = imk::keyCode;

namespace {

constexpr std::uint64_t kModifierMask =
    imk::flags::capsLock | imk::flags::shift | imk::flags::control | imk::flags::option | imk::flags::command;

// An empty marked text on a client with nothing marked replaces its selection, so a
// voice client with no draft shown is told only when it selects nothing.
bool selectsNothing(TextInput& client) {
    const Range selected = client.selectedRange();
    return selected.location != imk::NSNotFound && selected.length == 0;
}

void hideWindow(CandidatePanel& window) {
    window.stage().prepareForHide();
    window.panel().orderOut();
}

std::weak_ptr<SivoInputController>& activeSlot() {
    static std::weak_ptr<SivoInputController> active;
    return active;
}

std::shared_ptr<SivoInputController>& voiceOwnerSlot() {
    static std::shared_ptr<SivoInputController> owner;
    return owner;
}

}  // namespace

// ---------------------------------------------------------------------------
// Class and statics

void SivoInputController::registerClass() {
    imk::ControllerClasses::registerClass(kClassName, [](imk::Server* server, std::shared_ptr<TextInput> client) {
        return std::make_shared<SivoInputController>(server, std::move(client));
    });
}

SivoInputController::SivoInputController(imk::Server* server, std::shared_ptr<TextInput> client)
    : InputController(server, std::move(client)),
      // The route lives inside the controller and calls these only from its own
      // operations, so they may hold the controller plainly.
      translate_({[this](TextInput& client) {
                      if (auto* session = ensureSession()) syncUI(*session, client);
                  },
                  [this](TextInput& client, const std::string& text) {
                      client.insertText(text, replaceCurrent);
                      markedTextShown_ = false;
                  },
                  [this] { return this->client(); }}) {}

SivoInputController::~SivoInputController() = default;

std::shared_ptr<SivoInputController> SivoInputController::activeController() { return activeSlot().lock(); }
const std::shared_ptr<SivoInputController>& SivoInputController::voiceOwner() { return voiceOwnerSlot(); }

RimeSession* SivoInputController::ensureSession() {
    if (session_ && session_->isValid()) return session_.get();
    auto* engine = EngineHost::shared().engine();
    session_ = engine ? engine->createSession() : nullptr;
    if (session_) {
        // The engine loads its tables on a session's first key (several ms): a
        // new field's first key would wait for them. Loaded after the keys
        // already waiting, before the user's next.
        MainLoop::main().postFrame([weak = weak_from_this(), made = session_.get()] {
            auto self = weak.lock();
            if (self && self->session_.get() == made && made->isValid()) made->warmUp();
        });
    }
    return session_.get();
}

// ---------------------------------------------------------------------------
// Framework entry points

std::uint64_t SivoInputController::recognizedEvents(TextInput*) {
    return Event::maskFor(Event::keyDown) | Event::maskFor(Event::flagsChanged);
}

void SivoInputController::activateServer(TextInput* sender) {
    activeSlot() = weak_from_this();
    if (voiceOwner().get() == this && voice_ && (voice_->recording() || voice_->transcribing()) && !voiceClient_) {
        std::shared_ptr<TextInput> attach = client();
        if (attach) {
            voiceClient_ = attach;
            DebugTrace::log("voice 属主重挂接");
            VoiceHUDPanel::shared().reattach(ClientCaret::rect(*attach));
        }
    }
    (void)sender;
    auto* session = ensureSession();
    lastAsciiMode_ = session ? session->option("ascii_mode") : false;
    markedTextShown_ = false;
    AXSelectionReader::shared().warmUp();
}

void SivoInputController::deactivateServer(TextInput*) {
    if (activeController().get() == this) activeSlot().reset();
    if (learner_) learner_->settle(false);
    if (session_ && session_->isValid()) session_->clearComposition();
    hideCandidates();
    StatusChipPanel::shared().hide();
    if (voice_ && (voice_->recording() || voice_->transcribing())) {
        detachVoice();
    } else {
        if (voice_) voice_->cancel();
        clearVoiceDraft();
    }
    translate_.reset();
    modifierGestures_.reset();
    lastModifiers_ = 0;
}

void SivoInputController::cancelComposition(TextInput*) {
    // As on losing the focus: the composition goes and the window with it. The
    // client dropped its marked text; it is told so unless a voice draft holds it.
    if (session_ && session_->isValid()) session_->clearComposition();
    auto c = client();
    auto* session = ensureSession();
    if (c && session && !voiceClient_) {
        syncUI(*session, *c);
    } else {
        hideCandidates();
    }
}

bool SivoInputController::handleEvent(const Event* event, TextInput* sender) {
    if (!event || !sender) return false;
    return handleIsolated(*event, *sender);
}

// ---------------------------------------------------------------------------
// The key road

std::string SivoInputController::pendingCode(RimeSession& session) const {
    return learner_ && learner_->watch() ? session.input() : std::string();
}

bool SivoInputController::handleIsolated(const Event& event, TextInput& client) {
    auto* session = ensureSession();
    if (!session) return false;
    if (event.type == Event::flagsChanged) return handleFlagsChanged(event, client, *session);
    if (event.type == Event::keyDown) return handleKeyDown(event, client, *session);
    return false;
}

bool SivoInputController::handleFlagsChanged(const Event& event, TextInput& client, RimeSession& session) {
    const std::uint64_t flags = event.modifierFlags & kModifierMask;
    auto live = liveVoice();
    using Action = ModifierKeyGestures::Action;
    switch (modifierGestures_.flagsChanged(event, client, live != nullptr, live && live->recording())) {
        case Action::voiceKey: lastModifiers_ = flags; return true;
        case Action::beginVoice:
            beginVoice(this->client());
            lastModifiers_ = flags;
            return true;
        case Action::endVoice:
            live->end();
            lastModifiers_ = flags;
            return true;
        case Action::translateKey: lastModifiers_ = flags; return false;
        case Action::translateVoice:
            LookupController::shared().claimTranslateGesture(event.timestamp);
            live->finalIntent = TransformIntent::polishAndTranslate;
            if (live->recording()) live->end();
            lastModifiers_ = flags;
            return false;
        case Action::fireTranslate: {
            std::weak_ptr<SivoInputController> weak = weak_from_this();
            const double at = event.timestamp;
            MainLoop::main().post([weak, at] {
                auto self = weak.lock();
                if (!self) return;
                auto c = self->client();
                if (!c) return;
                if (self->translateFire(c)) LookupController::shared().claimTranslateGesture(at);
            });
            break;
        }
        case Action::none: break;
    }

    if (!voiceClient_ && flags != lastModifiers_) {
        if (auto key = X11KeyMapper::mapModifier(event)) {
            const std::string code = pendingCode(session);
            session.processKey(key->keysym, key->modifiers);
            drainCommit(session, client, code);
        }
    }
    lastModifiers_ = flags;
    return false;
}

bool SivoInputController::handleKeyDown(const Event& event, TextInput& client, RimeSession& session) {
    if (voiceClient_) {
        if (event.keyCode == keyCode::escape) {
            if (voice_) voice_->cancel();
            clearVoiceDraft();
        }
        return true;
    }
    modifierGestures_.interrupt();
    if (learner_) learner_->noteKeyDown();
    if (handleCandidateScrollKey(event, session, client)) return true;

    const bool composing = !session.input().empty();
    const auto key = X11KeyMapper::map(event, composing);
    if (!key) return false;
    const std::string code = pendingCode(session);
    const bool handled = session.processKey(key->keysym, key->modifiers);
    drainCommit(session, client, code);
    if (!translate_.mode().isOn()) return handled;
    if (handled) return true;

    return translate_.handleDeclinedKey(event, client);
}

bool SivoInputController::handleCandidateScrollKey(const Event& event, RimeSession& session, TextInput& client) {
    using Kind = CandidateGridNavigator::KeyResult::Kind;
    const auto result = grid_.handleCandidateScrollKey(event, session);
    switch (result.kind) {
        case Kind::notTaken: return false;
        case Kind::refresh: syncUI(session, client); return true;
        case Kind::select:
            if (result.global) selectCandidateFromClick(*result.global, true);
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Commits, marked text and the candidate window

void SivoInputController::drainCommit(RimeSession& session, TextInput& client, const std::string& code) {
    if (auto text = session.takeCommit()) {
        if (translate_.mode().isOn()) {
            translate_.mode().append(*text);
        } else {
            client.insertText(*text, replaceCurrent);
            // The insert replaced whatever was marked.
            markedTextShown_ = false;
            if (learner_) learner_->noteTypedCommit(*text, code);
        }
    }
    syncUI(session, client);
    const bool ascii = session.option("ascii_mode");
    if (ascii != lastAsciiMode_) {
        lastAsciiMode_ = ascii;
        StatusChipPanel::shared().flash(ascii ? "EN" : "中", ClientCaret::rect(client), 0.9);
    }
}

void SivoInputController::setMarked(TextInput& client, const std::string& text) {
    // Marked text that is empty unmarks; sent to a client without marked text it
    // would delete the user's selection instead.
    if (text.empty() && !markedTextShown_) return;
    client.setMarkedText(text, Range{static_cast<imk::Index>(text::utf16Length(text)), 0}, replaceCurrent);
    markedTextShown_ = !text.empty();
}

void SivoInputController::syncUI(RimeSession& session, TextInput& client) {
    // The client's answer needs only the composition; the candidate page is built
    // for the window at the frame, from whatever the latest key left. The open grid
    // keeps its state per key, so it takes the page at once.
    const bool grid = grid_.expanded();
    const auto composed = grid ? session.snapshot() : session.composition();
    const auto prompt = SuperTipsPrompt::extract(composed ? std::string_view(composed->preedit) : std::string_view());
    std::string marked = prompt.preedit;
    if (translate_.mode().isOn()) marked = translate_.mode().draft() + marked;
    setMarked(client, marked);

    if (!composed || (grid && composed->candidates.empty())) {
        hideCandidates();
        return;
    }
    auto& window = CandidatePanel::shared();
    if (!grid) {
        grid_.reset();
        WindowServer::shared().update(&window, [&window, weak = weak_from_this(), caret = ClientCaret::rect(client),
                                                actions = candidateActions()] {
            auto self = weak.lock();
            RimeSession* now = self && self->session_ && self->session_->isValid() ? self->session_.get() : nullptr;
            const auto snapshot = now ? now->snapshot() : std::nullopt;
            if (!snapshot || snapshot->candidates.empty()) {
                if (self) self->handCandidatesToClient(nullptr);
                return hideWindow(window);
            }
            window.caret = caret;
            window.stage().setActions(actions);
            const auto page = CandidatePage::from(*snapshot);
            window.stage().apply(page, now->input(), SuperTipsPrompt::extract(snapshot->preedit).tip, std::nullopt);
            window.panel().orderFrontRegardless();
            self->handCandidatesToClient(&page);
        });
        return;
    }
    const auto scroll =
        grid_.refresh(session, *composed, [] { return KeyboardPreferences::candidateLayout().pageSize(); });
    WindowServer::shared().update(&window, [&window, caret = ClientCaret::rect(client), actions = candidateActions(),
                                            page = CandidatePage::from(*composed), input = session.input(), scroll,
                                            weak = weak_from_this()] {
        window.caret = caret;
        window.stage().setActions(actions);
        window.stage().apply(page, input, std::nullopt, scroll);
        window.panel().orderFrontRegardless();
        if (auto self = weak.lock()) self->handCandidatesToClient(&page);
    });
}

void SivoInputController::handCandidatesToClient(const CandidatePage* page) {
    auto c = client();
    auto* list = dynamic_cast<imk::CandidateListClient*>(c.get());
    if (!list) return;
    if (!page || page->items.empty()) {
        if (clientShowsCandidates_) list->hideCandidates();
        clientShowsCandidates_ = false;
        return;
    }
    imk::CandidateListClient::Page out;
    for (const auto& item : page->items)
        out.candidates.push_back({item.label, item.candidate.text, item.candidate.comment.value_or("")});
    out.highlighted = page->highlightedIndex;
    out.hasPreviousPage = page->hasPreviousPage();
    out.hasNextPage = page->hasNextPage();
    out.pageSize = page->pageSize;
    if (!clientShowsCandidates_) {
        // The client's list is clicked as the candidate window is.
        std::weak_ptr<SivoInputController> weak = weak_from_this();
        list->setPicks({[weak](imk::Index index) {
                            if (auto self = weak.lock()) self->selectCandidateFromClick(index, false);
                        },
                        [weak](bool backward) {
                            if (auto self = weak.lock()) self->changePageFromClick(backward);
                        }});
    }
    list->showCandidates(out);
    clientShowsCandidates_ = true;
}

const std::shared_ptr<const CandidateStageActions>& SivoInputController::candidateActions() {
    if (candidateActions_) return candidateActions_;
    // Made once; the window's controls hold the controller weakly.
    std::weak_ptr<SivoInputController> weak = weak_from_this();
    CandidateStageActions actions;
    actions.onSelect = [weak](std::int64_t index) {
        if (auto self = weak.lock()) self->selectCandidateFromClick(index, false);
    };
    actions.onPageUp = [weak] {
        if (auto self = weak.lock()) self->changePageFromClick(true);
    };
    actions.onPageDown = [weak] {
        if (auto self = weak.lock()) self->changePageFromClick(false);
    };
    actions.onSelectGlobal = [weak](std::int64_t index) {
        if (auto self = weak.lock()) self->selectCandidateFromClick(index, true);
    };
    actions.onToggleScroll = [weak] {
        if (auto self = weak.lock()) self->toggleCandidateScroll();
    };
    candidateActions_ = std::make_shared<const CandidateStageActions>(std::move(actions));
    return candidateActions_;
}

void SivoInputController::hideCandidates() {
    grid_.reset();
    handCandidatesToClient(nullptr);
    auto& window = CandidatePanel::shared();
    WindowServer::shared().update(&window, [&window] { hideWindow(window); });
}

void SivoInputController::selectCandidateFromClick(std::int64_t index, bool global) {
    auto c = client();
    if (!c) return;
    auto* session = ensureSession();
    if (!session) return;
    const std::string code = pendingCode(*session);
    if (global)
        session->selectCandidateAt(index);
    else
        session->selectCandidateOnCurrentPage(index);
    drainCommit(*session, *c, code);
}

void SivoInputController::changePageFromClick(bool backward) {
    auto c = client();
    if (!c) return;
    auto* session = ensureSession();
    if (!session) return;
    if (grid_.expanded())
        grid_.moveScrollHighlightRows(backward ? -1 : 1);
    else
        session->changePage(backward);
    syncUI(*session, *c);
}

void SivoInputController::toggleCandidateScroll() {
    auto c = client();
    if (!c) return;
    auto* session = ensureSession();
    if (!session) return;
    grid_.toggle();
    syncUI(*session, *c);
}

// ---------------------------------------------------------------------------
// The input menu

imk::Menu SivoInputController::menu() {
    imk::Menu menu;
    menu.items.push_back({"设置…", "showPhraseSettings:", "", false, [] { SettingsLauncher::openSettingsApp(); }});
    menu.items.push_back(
        {"重新加载词库并部署", "reloadPhrases:", "", false, [] { EngineHost::shared().refreshEngineData(); }});
    menu.items.push_back(imk::MenuItem::separator());
    menu.items.push_back({MeetingRecorder::shared().menuTitle(), "toggleMeetingMinutes:", "", false,
                          [] { MeetingRecorder::shared().toggle(); }});
    menu.items.push_back(
        {"打开会议纪要文件夹", "openMeetingMinutesFolder:", "", false, [] { MeetingRecorder::shared().openFolder(); }});
    return menu;
}

// ---------------------------------------------------------------------------
// Voice hooks and the translate gesture

std::shared_ptr<VoiceInputCoordinator> SivoInputController::liveVoice() {
    const auto& owner = voiceOwner();
    if (!owner || !owner->voice_) return nullptr;
    if (owner->voice_->recording() || owner->voice_->transcribing()) return owner->voice_;
    return nullptr;
}

std::shared_ptr<VoiceInputCoordinator> SivoInputController::voiceCoordinator() {
    if (voice_) return voice_;
    voice_ = VoiceInputCoordinator::make();
    std::weak_ptr<SivoInputController> weak = weak_from_this();
    voice_->onDraft = [weak](const std::string& text) {
        auto self = weak.lock();
        if (!self || !self->voiceClient_) return;
        self->setMarked(*self->voiceClient_, text);
    };
    voice_->onFinal = [weak](const std::string& raw, const std::string& final) {
        if (auto self = weak.lock()) self->commitVoice(final, raw);
    };
    voice_->onError = [weak](const std::string& message) {
        SystemLog::write("Sivo voice: " + message);
        DebugTrace::log("voice 错误：" + message);
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<TextInput> c = self->voiceClient_ ? self->voiceClient_ : self->client();
        self->clearVoiceDraft();
        VoiceHUDPanel::shared().fail(message, c ? ClientCaret::rect(*c) : Rect{});
    };
    voice_->onLevel = [](float level) {
        auto& hud = VoiceHUDPanel::shared();
        hud.setLevel(std::max(level, hud.level() * 0.72f));
    };
    voice_->onPhase = [weak](VoicePhase phase) {
        static const char* names[] = {"recording", "transcribing", "polishing", "translating"};
        DebugTrace::log(std::string("voice 阶段 ") + names[static_cast<int>(phase)]);
        auto self = weak.lock();
        if (phase != VoicePhase::recording || !self || !self->voiceClient_) {
            VoiceHUDPanel::shared().advance(phase);
            return;
        }
        TextInput& client = *self->voiceClient_;
        const Rect caret = client.lineHeightRectangle(0);
        if (!ClientCaret::isAllZero(caret)) {
            VoiceHUDPanel::shared().begin(caret);
            return;
        }
        self->resolveVoiceHUDAnchor(client, [weak](const Rect& anchor) {
            // The recording may have ended or moved on while the anchor was looked up.
            auto owner = weak.lock();
            if (owner && voiceOwner() == owner && owner->voiceClient_) VoiceHUDPanel::shared().begin(anchor);
        });
    };
    voice_->onCapacityNotice = [](const std::string& message) {
        StatusChipPanel::shared().flashBottomCenter(message, 3);
    };
    voice_->resolveHostProfile = [weak] {
        std::shared_ptr<TextInput> c;
        if (auto self = weak.lock()) c = self->voiceClient_;
        if (!c)
            if (auto active = activeController()) c = active->client();
        if (!c) return HostAppProfile::resolve(std::nullopt);
        const auto id = c->bundleIdentifier();
        return HostAppProfile::resolve(id ? std::optional<std::string_view>(*id) : std::nullopt);
    };
    return voice_;
}

std::shared_ptr<CorrectionLearner> SivoInputController::correctionLearner() {
    if (learner_) return learner_;
    learner_ = CorrectionLearner::make();
    std::weak_ptr<SivoInputController> weak = weak_from_this();
    learner_->isComposing = [weak] {
        auto self = weak.lock();
        return self && self->session_ && self->session_->snapshot().has_value();
    };
    // New words reach typing through the custom phrases: the engine data is
    // refreshed after a learning that added some, and again after its undo.
    learner_->onLearned = [](const CorrectionLearner::LearnedPairs& pairs, bool habitsUpdated,
                             std::function<void()> undo) {
        const bool refresh = !pairs.empty();
        if (refresh) EngineHost::shared().refreshEngineData();
        LearnedToastPanel::shared().show(pairs, habitsUpdated, [refresh, undo = std::move(undo)] {
            if (undo) undo();
            if (refresh) EngineHost::shared().refreshEngineData();
        });
    };
    return learner_;
}

void SivoInputController::beginVoice(const std::shared_ptr<TextInput>& client) {
    if (liveVoice()) {
        DebugTrace::log("voice begin 被在途会话拦下");
        return;
    }
    auto coordinator = voiceCoordinator();
    if (coordinator->recording() || coordinator->transcribing()) return;
    if (session_ && session_->isValid()) session_->clearComposition();
    modifierGestures_.interrupt();
    if (learner_) learner_->settle(false);
    hideCandidates();
    voiceClient_ = client;
    voiceOwnerSlot() = shared_from_this();
    std::weak_ptr<SivoInputController> weak = weak_from_this();
    VoiceEscapeGuard::shared().begin([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->voice_) self->voice_->cancel();
        self->clearVoiceDraft();
    });
    coordinator->begin();
}

void SivoInputController::clearVoiceDraft() {
    if (voiceClient_) {
        if (markedTextShown_) setMarked(*voiceClient_, "");
        else if (selectsNothing(*voiceClient_)) voiceClient_->setMarkedText("", Range{0, 0}, replaceCurrent);
        voiceClient_.reset();
    }
    if (voiceOwner() && voiceOwner().get() != this) return;
    voiceOwnerSlot().reset();
    VoiceEscapeGuard::shared().end();
    VoiceHUDPanel::shared().hide();
}

void SivoInputController::detachVoice() {
    DebugTrace::log("voice 失焦解绑（会话续录）");
    if (voiceClient_) {
        if (markedTextShown_) setMarked(*voiceClient_, "");
        else if (selectsNothing(*voiceClient_)) voiceClient_->setMarkedText("", Range{0, 0}, replaceCurrent);
        voiceClient_.reset();
    }
    VoiceHUDPanel::shared().detach();
}

void SivoInputController::resolveVoiceHUDAnchor(TextInput& client, std::function<void(const Rect&)> then) {
    (void)client;
    MainLoop::main().post([then = std::move(then)] {
        auto& reader = AXSelectionReader::shared();
        std::optional<Rect> bounds;
        if (reader.isTrusted())
            if (auto element = reader.focusedElement()) bounds = reader.selectionBounds(*element);
        if (!bounds) {
            const Point mouse = WindowServer::shared().mouseLocation();
            bounds = Rect(mouse.x, mouse.y, 1, 1);
        }
        then(*bounds);
    });
}

void SivoInputController::commitVoice(const std::string& text, const std::string& rawTranscript) {
    if (voiceOwner().get() == this) voiceOwnerSlot().reset();
    // Every final text is kept, whichever way it is delivered below.
    VoiceHistoryRecorder::shared().append(text, Clock::current().now());
    if (translate_.mode().isOn()) {
        if (voiceClient_) {
            auto c = std::move(voiceClient_);
            voiceClient_.reset();
            VoiceEscapeGuard::shared().end();
            VoiceHUDPanel::shared().hide();
            translate_.mode().append(text);
            if (auto* session = ensureSession()) syncUI(*session, *c);
        } else {
            deliverDetachedFinal(text);
            VoiceEscapeGuard::shared().end();
            VoiceHUDPanel::shared().hide();
        }
        return;
    }
    if (voiceClient_) {
        correctionLearner()->voiceWillCommit(text, rawTranscript, voiceClient_);
        voiceClient_->insertText(text, replaceCurrent);
        markedTextShown_ = false;
        voiceClient_.reset();
    } else {
        deliverDetachedFinal(text);
    }
    VoiceEscapeGuard::shared().end();
    VoiceHUDPanel::shared().hide();
}

void SivoInputController::deliverDetachedFinal(const std::string& text) {
    auto active = activeController();
    auto focused = active ? active->client() : nullptr;
    const bool composing = active && active->session_ && active->session_->snapshot().has_value();
    auto& reader = AXSelectionReader::shared();
    DetachedFinalRouting::EditableProbe probe = DetachedFinalRouting::EditableProbe::unavailable;
    if (reader.isTrusted()) {
        if (auto element = reader.focusedElement())
            probe = reader.isEditable(*element) ? DetachedFinalRouting::EditableProbe::editable
                                                : DetachedFinalRouting::EditableProbe::notEditable;
    }
    const bool reportsCaret = focused && focused->selectedRange().location != NSNotFound;
    const auto destination = DetachedFinalRouting::resolve(focused != nullptr, composing, probe, reportsCaret);
    if (destination == DetachedFinalRouting::Destination::insert && focused) {
        focused->insertText(text, replaceCurrent);
        return;
    }
    copyVoiceTextToPasteboard(text);
}

void SivoInputController::copyVoiceTextToPasteboard(const std::string& text) {
    // A synthetic copy or paste may have the pasteboard lent out: written before it
    // puts the user's items back, the text would be wiped by that restore.
    PasteboardLock::shared().acquire([text](PasteboardLock::Lease) {
        auto& pasteboard = Pasteboard::general();
        pasteboard.clearContents();
        pasteboard.setString(text);
        StatusChipPanel::shared().flashBottomCenter("已复制到剪贴板", 2);
    });
}

bool SivoInputController::translateFire(const std::shared_ptr<TextInput>& client) {
    auto* session = ensureSession();
    return translate_.translateFire(client, session && session->snapshot());
}

}  // namespace sivo
