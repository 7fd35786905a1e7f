#include "shell/input/SivoInputController.h"

#include <algorithm>
#include <cmath>

#include "core/engineconfig/KeyboardPreferences.h"
#include "core/engineconfig/SuperTipsPrompt.h"
#include "core/keys/DetachedFinalRouting.h"
#include "core/prefs/DebugTrace.h"
#include "core/prefs/PreferencesStore.h"
#include "core/transform/TransformLanguage.h"
#include "core/transform/VoiceExcludedApps.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"
#include "platform/base/Text.h"
#include "platform/imk/KeyCodes.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ipc/Workspace.h"
#include "platform/ui/WindowServer.h"
#include "shell/chrome/StatusChipPanel.h"
#include "shell/enginehost/EngineHost.h"
#include "shell/input/ShellKeyBindings.h"
#include "shell/input/X11KeyMapper.h"
#include "shell/ports/AXSelectionReader.h"
#include "shell/ports/LookupController.h"
#include "shell/ports/MeetingRecorder.h"
#include "shell/ports/VoiceEscapeGuard.h"
#include "shell/ports/VoiceHUDPanel.h"

namespace sivo {

namespace fs = std::filesystem;
using imk::Event;
using imk::NSNotFound;
using imk::Range;
using imk::TextInput;
namespace keyCode = imk::keyCode;

namespace {

constexpr std::uint64_t kModifierMask =
    imk::flags::capsLock | imk::flags::shift | imk::flags::control | imk::flags::option | imk::flags::command;

std::weak_ptr<SivoInputController>& activeSlot() {
    static std::weak_ptr<SivoInputController> active;
    return active;
}

std::shared_ptr<SivoInputController>& voiceOwnerSlot() {
    static std::shared_ptr<SivoInputController> owner;
    return owner;
}

std::string timeText(double t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", t);
    return buffer;
}

std::string bundleText(TextInput& client) { return client.bundleIdentifier().value_or("?"); }

}  // namespace

// ---------------------------------------------------------------------------
// Class, statics, engine life cycle

void SivoInputController::registerClass() {
    imk::ControllerClasses::registerClass(kClassName, [](imk::Server* server, std::shared_ptr<TextInput> client) {
        return std::make_shared<SivoInputController>(server, std::move(client));
    });
}

SivoInputController::SivoInputController(imk::Server* server, std::shared_ptr<TextInput> client)
    : InputController(server, std::move(client)), selectionTranslator_(SelectionTranslator::make()) {}

SivoInputController::~SivoInputController() = default;

std::shared_ptr<SivoInputController> SivoInputController::activeController() { return activeSlot().lock(); }
const std::shared_ptr<SivoInputController>& SivoInputController::voiceOwner() { return voiceOwnerSlot(); }

void SivoInputController::openSettingsApp() {
    const fs::path candidates[] = {paths::home() / "Applications" / "SivoSettings.app",
                                   fs::path("/Applications/SivoSettings.app")};
    std::optional<fs::path> found;
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (fs::exists(candidate, error)) {
            found = candidate;
            break;
        }
    }
    if (!found) found = Workspace::shared().urlForApplication("com.tolm.sivo.settings");
    if (!found) {
        StatusChipPanel::shared().flashBottomCenter("未找到「Sivo 设置」app，重跑 make install 或重装 pkg", 3);
        return;
    }
    Workspace::shared().openApplication(*found);
}

RimeSession* SivoInputController::ensureSession() {
    if (session_ && session_->isValid()) return session_.get();
    auto* engine = EngineHost::shared().engine();
    session_ = engine ? engine->createSession() : nullptr;
    return session_.get();
}

Rect SivoInputController::caretRect(TextInput& client) {
    const Rect r = client.lineHeightRectangle(0);
    if (r.minX() == 0 && r.minY() == 0 && r.width() == 0 && r.height() == 0) {
        const Point mouse = WindowServer::shared().mouseLocation();
        return Rect(mouse.x, mouse.y, 1, 1);
    }
    return r;
}

std::optional<std::string> SivoInputController::insertableText(const Event& event) {
    if (event.modifierFlags & (imk::flags::command | imk::flags::control)) return std::nullopt;
    if (event.characters.empty()) return std::nullopt;
    for (char32_t c : text::toCodePoints(event.characters)) {
        if (c <= 0x1F || c == 0x7F || (c >= 0xF700 && c <= 0xF8FF)) return std::nullopt;
    }
    return event.characters;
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
            VoiceHUDPanel::shared().reattach(caretRect(*attach));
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
    selectionTranslator_->cancel();
    translateMode_ = TranslateInputMode();
    translateGesture_.reset();
    lastModifiers_ = 0;
    translateKeyPressed_ = false;
    voiceKeyPressed_ = false;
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
    const auto v = ShellKeyBindings::shared().voice();
    const auto t = ShellKeyBindings::shared().translate();

    bool voiceKey = v && event.keyCode == v->keyCode;
    if (voiceKey && !liveVoice()) {
        const auto id = client.bundleIdentifier();
        const auto excluded = VoiceExcludedApps::fromStorageValue(
            PreferencesStore().string(VoiceExcludedApps::preferenceKey).value_or(""));
        if (excluded.contains(id ? std::optional<std::string_view>(*id) : std::nullopt)) {
            DebugTrace::log("voice 键在停用应用 " + id.value_or("?") + " 中放行");
            voiceKey = false;
        }
    }
    if (voiceKey) {
        const bool pressed = (event.modifierFlags & v->nsFlag) != 0;
        if (pressed == voiceKeyPressed_) {
            lastModifiers_ = flags;
            return true;
        }
        voiceKeyPressed_ = pressed;
        translateGesture_.reset();
        auto live = liveVoice();
        const bool recording = live && live->recording();
        const auto action =
            pressed ? voiceGesture_.keyDown(event.timestamp, recording) : voiceGesture_.keyUp(event.timestamp);
        const char* actionName = action == VoiceKeyGesture::Action::begin ? "begin"
                                 : action == VoiceKeyGesture::Action::end ? "end"
                                                                          : "none";
        DebugTrace::log(std::string("voice 语音键 ") + (pressed ? "按下" : "抬起") + " rec=" +
                        (recording ? "true" : "false") + " act=" + actionName + " t=" + timeText(event.timestamp));
        if (action == VoiceKeyGesture::Action::begin) {
            beginVoice(this->client());
        } else if (action == VoiceKeyGesture::Action::end && live) {
            live->end();
        }
        lastModifiers_ = flags;
        return true;
    }

    if (t && event.keyCode == t->keyCode) {
        const bool pressed = (event.modifierFlags & t->nsFlag) != 0;
        if (pressed == translateKeyPressed_) {
            lastModifiers_ = flags;
            return false;
        }
        translateKeyPressed_ = pressed;
        DebugTrace::log(std::string("S1 翻译键 ") + (pressed ? "按下" : "抬起") + " t=" + timeText(event.timestamp));
        if (auto live = liveVoice()) {
            if (pressed) {
                LookupController::shared().imkClaimedAt = event.timestamp;
                LookupController::shared().installTapIfPossible();
                live->finalIntent = TransformIntent::polishAndTranslate;
                if (live->recording()) live->end();
            }
            lastModifiers_ = flags;
            return false;
        }
        if (pressed) {
            translateGesture_.keyDown(event.timestamp);
        } else if (translateGesture_.keyUp(event.timestamp) == TranslateKeyGesture::Action::fire) {
            DebugTrace::log("S1 IMK 手势开火");
            std::weak_ptr<SivoInputController> weak = weak_from_this();
            const double at = event.timestamp;
            MainLoop::main().post([weak, at] {
                auto self = weak.lock();
                if (!self) return;
                auto c = self->client();
                if (!c) return;
                if (self->translateFire(*c)) {
                    LookupController::shared().imkClaimedAt = at;
                    LookupController::shared().installTapIfPossible();
                }
            });
        }
    } else {
        translateGesture_.reset();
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
    translateGesture_.reset();
    if (learner_) learner_->noteKeyDown();
    if (handleCandidateScrollKey(event, session, client)) return true;

    const bool composing = !session.input().empty();
    const auto key = X11KeyMapper::map(event, composing);
    if (!key) return false;
    const std::string code = pendingCode(session);
    const bool handled = session.processKey(key->keysym, key->modifiers);
    drainCommit(session, client, code);
    if (!translateMode_.isOn()) return handled;
    if (handled) return true;

    TranslateInputMode::Effect effect;
    switch (event.keyCode) {
        case keyCode::returnKey:
        case keyCode::keypadEnter: effect = translateMode_.enter(); break;
        case keyCode::deleteKey: effect = translateMode_.backspace(); break;
        case keyCode::escape: effect = translateMode_.escape(); break;
        default: {
            auto text = insertableText(event);
            if (!text) return false;
            effect = translateMode_.append(*text);
        }
    }
    return applyTranslateEffect(effect, client);
}

bool SivoInputController::handleCandidateScrollKey(const Event& event, RimeSession& session, TextInput& client) {
    if (event.modifierFlags & (imk::flags::shift | imk::flags::control | imk::flags::option | imk::flags::command))
        return false;
    const bool expanded = candidateScrollExpanded_;
    // The collapsed window takes only Tab, Left and Right; other keys need no snapshot.
    if (!expanded && event.keyCode != keyCode::tab && event.keyCode != keyCode::leftArrow &&
        event.keyCode != keyCode::rightArrow)
        return false;
    const auto snapshot = session.snapshot();
    if (!snapshot || snapshot->candidates.empty()) return false;

    auto refresh = [&] {
        syncUI(session, client);
        return true;
    };
    auto select = [&](std::optional<std::int64_t> global) {
        if (global) selectCandidateFromClick(*global, true);
        return true;
    };

    switch (event.keyCode) {
        case keyCode::tab:
            candidateScrollExpanded_ = !expanded;
            candidateScrollHighlight_.reset();
            return refresh();
        case keyCode::leftArrow:
        case keyCode::rightArrow: {
            const std::int64_t step = event.keyCode == keyCode::leftArrow ? -1 : 1;
            if (expanded)
                moveScrollHighlight(step);
            else
                moveCapsuleHighlight(step, session, *snapshot);
            return refresh();
        }
        case keyCode::downArrow:
            if (!expanded) return false;
            moveScrollHighlightRows(1);
            return refresh();
        case keyCode::upArrow: {
            if (!expanded) return false;
            const bool atTop = !candidateScrollLast_ || !moveScrollHighlightRows(-1);
            if (atTop) {
                candidateScrollExpanded_ = false;
                candidateScrollHighlight_.reset();
            }
            return refresh();
        }
        case keyCode::space:
            if (!expanded) return false;
            if (!candidateScrollLast_) return true;
            return select(candidateScrollLast_->highlightedGlobal);
        default: break;
    }
    if (!expanded) return false;
    const std::u32string chars = text::toCodePoints(event.charactersIgnoringModifiers);
    if (chars.empty() || chars[0] > 0x7F) return false;
    const char32_t c = chars[0];
    if (c == U'=') {
        moveScrollHighlightRows(1);
        return refresh();
    }
    if (c == U'-') {
        moveScrollHighlightRows(-1);
        return refresh();
    }
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) {
        if (!candidateScrollLast_) return true;
        return select(candidateScrollLast_->globalIndexForLetter(c));
    }
    if (c >= U'0' && c <= U'9') {
        if (!candidateScrollLast_) return true;
        return select(candidateScrollLast_->globalIndexForDigit(static_cast<std::int64_t>(c - U'0')));
    }
    return false;
}

bool SivoInputController::moveScrollHighlight(std::int64_t step) {
    if (!candidateScrollLast_ || candidateScrollLast_->rows.empty() || candidateScrollLast_->rows.back().empty())
        return false;
    const auto& grid = *candidateScrollLast_;
    const std::int64_t last = grid.rows.back().back().globalIndex;
    const std::int64_t upper = step > 0 && grid.hasMore ? last + 1 : last;
    candidateScrollHighlight_ = std::clamp<std::int64_t>(grid.highlightedGlobal + step, 0, upper);
    return true;
}

bool SivoInputController::moveScrollHighlightRows(std::int64_t rows) {
    if (!candidateScrollLast_) return false;
    const auto& grid = *candidateScrollLast_;
    auto target = grid.neighbor(grid.highlightedGlobal, rows);
    if (!target && rows > 0 && grid.hasMore && !grid.rows.empty() && !grid.rows.back().empty())
        target = grid.rows.back().back().globalIndex + 1;
    if (!target) return false;
    candidateScrollHighlight_ = *target;
    return true;
}

void SivoInputController::moveCapsuleHighlight(std::int64_t step, RimeSession& session,
                                               const RimeContextSnapshot& snapshot) {
    const std::int64_t i = snapshot.highlightedIndex + step;
    const auto count = static_cast<std::int64_t>(snapshot.candidates.size());
    if (i >= 0 && i < count) {
        session.highlightCandidateOnCurrentPage(i);
    } else if (i < 0) {
        if (snapshot.pageNumber == 0) return;
        session.changePage(true);
        auto turned = session.snapshot();
        if (!turned) return;
        session.highlightCandidateOnCurrentPage(
            turned->candidates.empty() ? 0 : static_cast<std::int64_t>(turned->candidates.size()) - 1);
    } else {
        if (snapshot.isLastPage) return;
        session.changePage(false);
        session.highlightCandidateOnCurrentPage(0);
    }
}

// ---------------------------------------------------------------------------
// Commits, marked text and the candidate window

void SivoInputController::drainCommit(RimeSession& session, TextInput& client, const std::string& code) {
    if (auto text = session.takeCommit()) {
        if (translateMode_.isOn()) {
            translateMode_.append(*text);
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
        StatusChipPanel::shared().flash(ascii ? "EN" : "中", caretRect(client), 0.9);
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
    const auto snapshot = session.snapshot();
    const auto prompt = SuperTipsPrompt::extract(snapshot ? std::string_view(snapshot->preedit) : std::string_view());
    std::string marked = prompt.preedit;
    if (translateMode_.isOn()) marked = translateMode_.draft() + marked;
    setMarked(client, marked);

    if (!snapshot || snapshot->candidates.empty()) {
        hideCandidates();
        return;
    }
    std::optional<CandidateScrollData> scroll;
    if (candidateScrollExpanded_) scroll = candidateScrollData(session, *snapshot);
    candidateScrollLast_ = scroll;
    const std::string input = session.input();
    const std::optional<std::string> tip = candidateScrollExpanded_ ? std::nullopt : prompt.tip;

    auto& window = CandidatePanel::shared();
    window.caret = caretRect(client);
    std::weak_ptr<SivoInputController> weak = weak_from_this();
    window.stage().apply(
        *snapshot, input, tip, scroll,
        [weak](std::int64_t index) {
            if (auto self = weak.lock()) self->selectCandidateFromClick(index, false);
        },
        [weak] {
            if (auto self = weak.lock()) self->changePageFromClick(true);
        },
        [weak] {
            if (auto self = weak.lock()) self->changePageFromClick(false);
        },
        [weak](std::int64_t index) {
            if (auto self = weak.lock()) self->selectCandidateFromClick(index, true);
        },
        [weak] {
            if (auto self = weak.lock()) self->toggleCandidateScroll();
        });
    window.panel().orderFrontRegardless();
}

void SivoInputController::hideCandidates() {
    candidateScrollExpanded_ = false;
    candidateScrollHighlight_.reset();
    candidateScrollLast_.reset();
    auto& window = CandidatePanel::shared();
    window.stage().prepareForHide();
    window.panel().orderOut();
}

CandidateScrollData SivoInputController::candidateScrollData(RimeSession& session,
                                                             const RimeContextSnapshot& snapshot) {
    const std::string input = session.input();
    if (input != candidateScrollSegmentInput_ || snapshot.selectionStartUtf16Offset != candidateScrollSegmentStart_) {
        candidateScrollSegmentInput_ = input;
        candidateScrollSegmentStart_ = snapshot.selectionStartUtf16Offset;
        candidateScrollHighlight_.reset();
        candidateScrollLast_.reset();
    }
    const std::int64_t columns =
        CandidateScrollData::columnsFor(snapshot, KeyboardPreferences::candidateLayout().pageSize());
    std::int64_t highlight =
        candidateScrollHighlight_.value_or(columns * snapshot.pageNumber + snapshot.highlightedIndex);

    std::int64_t rowsToLoad = highlight + 8;
    if (candidateScrollLast_ && !candidateScrollLast_->rows.empty() && !candidateScrollLast_->rows.back().empty()) {
        const std::int64_t lastLoaded = candidateScrollLast_->rows.back().back().globalIndex;
        const std::int64_t probe = std::min(highlight, lastLoaded);
        rowsToLoad = candidateScrollLast_->rowIndexContaining(probe).value_or(highlight) + 8;
    }
    const std::int64_t limit = columns * (rowsToLoad + 2);
    auto candidates = session.candidates(limit + 1);
    const bool hasMore = static_cast<std::int64_t>(candidates.size()) > limit;
    if (hasMore) candidates.resize(static_cast<std::size_t>(limit));
    auto rows = CandidateScrollData::pack(candidates, columns, SivoTheme());

    std::int64_t currentRow = 0;
    if (!rows.empty()) {
        const std::int64_t last = rows.back().empty() ? 0 : rows.back().back().globalIndex;
        highlight = std::clamp<std::int64_t>(highlight, 0, last);
        candidateScrollHighlight_ = highlight;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const bool holds = std::any_of(rows[r].begin(), rows[r].end(),
                                           [&](const auto& item) { return item.globalIndex == highlight; });
            if (holds) {
                currentRow = static_cast<std::int64_t>(r);
                break;
            }
        }
    } else {
        candidateScrollHighlight_ = 0;
        highlight = 0;
    }
    CandidateScrollData data;
    data.rows = std::move(rows);
    data.currentRow = currentRow;
    data.highlightedGlobal = highlight;
    data.columns = columns;
    data.hasMore = hasMore;
    return data;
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
    if (candidateScrollExpanded_)
        moveScrollHighlightRows(backward ? -1 : 1);
    else
        session->changePage(backward);
    syncUI(*session, *c);
}

void SivoInputController::toggleCandidateScroll() {
    auto c = client();
    if (!c) return;
    auto* session = ensureSession();
    if (!session) return;
    candidateScrollExpanded_ = !candidateScrollExpanded_;
    candidateScrollHighlight_.reset();
    syncUI(*session, *c);
}

// ---------------------------------------------------------------------------
// The input menu

imk::Menu SivoInputController::menu() {
    imk::Menu menu;
    menu.items.push_back({"设置…", "showPhraseSettings:", "", false, [] { openSettingsApp(); }});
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
// Voice and translate hooks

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
        VoiceHUDPanel::shared().fail(message, c ? caretRect(*c) : Rect{});
    };
    voice_->onLevel = [](float level) {
        auto& hud = VoiceHUDPanel::shared();
        hud.setLevel(std::max(level, hud.level() * 0.72f));
    };
    voice_->onPhase = [weak](VoicePhase phase) {
        static const char* names[] = {"recording", "transcribing", "polishing", "translating"};
        DebugTrace::log(std::string("voice 阶段 ") + names[static_cast<int>(phase)]);
        auto self = weak.lock();
        if (phase == VoicePhase::recording && self && self->voiceClient_)
            VoiceHUDPanel::shared().begin(caretRect(*self->voiceClient_));
        else
            VoiceHUDPanel::shared().advance(phase);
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
    learner_->onLearned = [](const CorrectionLearner::LearnedPairs& pairs, bool, std::function<void()> undo) {
        if (!pairs.empty()) EngineHost::shared().refreshEngineData();
        (void)undo;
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
    translateGesture_.reset();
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
        setMarked(*voiceClient_, "");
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
        setMarked(*voiceClient_, "");
        voiceClient_.reset();
    }
    VoiceHUDPanel::shared().detach();
}

void SivoInputController::commitVoice(const std::string& text, const std::string& rawTranscript) {
    if (voiceOwner().get() == this) voiceOwnerSlot().reset();
    if (translateMode_.isOn()) {
        if (voiceClient_) {
            auto c = std::move(voiceClient_);
            voiceClient_.reset();
            VoiceEscapeGuard::shared().end();
            VoiceHUDPanel::shared().hide();
            translateMode_.append(text);
            if (auto* session = ensureSession()) syncUI(*session, *c);
        } else {
            deliverDetachedFinal(text);
            VoiceEscapeGuard::shared().end();
            VoiceHUDPanel::shared().hide();
        }
        return;
    }
    if (voiceClient_) {
        correctionLearner()->voiceWillCommit(text, rawTranscript, *voiceClient_);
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
    if (reader.isTrusted() && reader.hasFocusedElement()) {
        if (auto editable = reader.isEditable())
            probe = *editable ? DetachedFinalRouting::EditableProbe::editable
                              : DetachedFinalRouting::EditableProbe::notEditable;
    }
    const bool reportsCaret = focused && focused->selectedRange().location != NSNotFound;
    const auto destination = DetachedFinalRouting::resolve(focused != nullptr, composing, probe, reportsCaret);
    if (destination == DetachedFinalRouting::Destination::insert && focused) {
        focused->insertText(text, replaceCurrent);
        return;
    }
    auto& pasteboard = Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(text);
    StatusChipPanel::shared().flashBottomCenter("已复制到剪贴板", 2);
}

bool SivoInputController::translateFire(TextInput& client) {
    const std::string prefix = "S1 " + bundleText(client);
    auto* session = ensureSession();
    if (session && session->snapshot()) {
        DebugTrace::log("S1 组字中，忽略手势");
        return true;
    }
    const Rect caret = caretRect(client);
    const Range range = client.selectedRange();
    auto rangeText = [&] { return "(" + std::to_string(range.location) + "," + std::to_string(range.length) + ")"; };
    auto toggle = [&] {
        auto effect = translateMode_.toggle();
        applyTranslateEffect(effect, client);
        return true;
    };
    if (range.location != NSNotFound && range.length >= 1 && selectionTranslator_->translate(client, range, caret)) {
        DebugTrace::log(prefix + " IMK 正路 range=" + rangeText());
        return true;
    }
    auto& reader = AXSelectionReader::shared();
    if (!reader.isTrusted()) {
        DebugTrace::log(prefix + " 未授辅助功能，按旧语义开关模式");
        return toggle();
    }
    const auto probe = reader.probeSelection();
    switch (probe.kind) {
        case AXSelectionReader::Probe::Kind::selection: {
            const auto count = std::to_string(text::graphemeCount(probe.text));
            if (probe.editable) {
                DebugTrace::log(prefix + " AX 可编辑选区 " + count + " 字（IMK range=" + rangeText() +
                                "），走回落替换");
                selectionTranslator_->translateFallback(probe.text, client, caret);
                return true;
            }
            DebugTrace::log(prefix + " AX 选区在只读区（" + count + " 字），让 S4 浮卡接手");
            return false;
        }
        case AXSelectionReader::Probe::Kind::noSelection:
            if (probe.editable) {
                DebugTrace::log(prefix + " 可编辑域无选区，开关翻译输入模式");
                return toggle();
            }
            DebugTrace::log(prefix + " 只读区无选区，让 S4 接手");
            return false;
        case AXSelectionReader::Probe::Kind::unavailable: break;
    }
    if (range.location != NSNotFound && range.length == 0) {
        DebugTrace::log(prefix + " AX 不可用但 IMK 报无选区（loc=" + std::to_string(range.location) +
                        "），开关翻译输入模式");
        return toggle();
    }
    DebugTrace::log(prefix + " AX 不可用（IMK range=" + rangeText() + "），让 S4 接手");
    return false;
}

bool SivoInputController::applyTranslateEffect(const TranslateInputMode::Effect& effect, TextInput& client) {
    using Kind = TranslateInputMode::Effect::Kind;
    bool consumed = true;
    switch (effect.kind) {
        case Kind::requestTranslate:
            // The translation itself arrives with the cloud hooks; until then the
            // draft stays for another try.
            translateMode_.failTranslate();
            break;
        case Kind::commitOriginal:
        case Kind::commitTranslated:
            client.insertText(effect.text, replaceCurrent);
            markedTextShown_ = false;
            break;
        case Kind::updateDisplay:
            if (auto* session = ensureSession()) syncUI(*session, client);
            break;
        case Kind::cancelTranslate:
        case Kind::none: break;
        case Kind::passthrough: consumed = false; break;
    }
    syncModeChip();
    return consumed;
}

void SivoInputController::syncModeChip() {
    auto& chip = StatusChipPanel::shared();
    if (!translateMode_.isOn()) {
        chip.unpin();
        return;
    }
    if (translateMode_.isTranslating()) {
        chip.pin("翻译中…");
        return;
    }
    const auto code = PreferencesStore().string("sivo.language.secondary");
    const auto language = code ? TransformLanguage::preset(*code) : std::nullopt;
    chip.pin("译写 → " + language.value_or(TransformLanguage::english()).displayName);
}

}  // namespace sivo
