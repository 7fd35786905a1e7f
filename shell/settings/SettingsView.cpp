#include "shell/settings/SettingsView.h"

#include <chrono>
#include <iterator>
#include <limits>

#include "cloud/AccountTokenStore.h"
#include "core/engineconfig/KeyboardPreferences.h"
#include "core/transform/TransformLanguage.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/ui/HostingView.h"
#include "platform/ui/RetainedLayerView.h"
#include "platform/ui/ViewKit.h"
#include "shell/chrome/GlassChrome.h"
#include "shell/chrome/SivoLogoMark.h"
#include "shell/enginehost/LexiconSync.h"
#include "shell/settings/BoundModifierKeyName.h"
#include "shell/settings/HeroChrome.h"
#include "shell/settings/HistorySection.h"
#include "shell/settings/SectionPage.h"

namespace sivo {

using namespace ui;

namespace {
// How long a section that slid out is kept: the section spring has settled by then.
constexpr double kTransitionSeconds = 1.0;
// The stage's warm-up: each slice's work (one cap past it at most) and the pause after.
constexpr double kWarmSliceSeconds = 0.004;
constexpr double kWarmSliceGap = 0.002;
// Device rows a section screen's warm-up draws a slice: a few milliseconds at 2x.
constexpr int kWarmRowsPerSlice = 256;
// Steps in which the hero's motion is drawn, counted from where it rests; each value
// lands within half a step of the spring's: a sixteenth of a point, a 4096th of the
// cluster's scale (under a tenth of a point at its ends), half a level of opacity.
// The spring's tail closer than that draws nothing new.
constexpr double kPositionStep = 1.0 / 8;
constexpr double kScaleStep = 1.0 / 2048;
constexpr double kOpacityStep = 1.0 / 256;

}  // namespace

// A section's screen made afresh off screen, laid out where it stands in the
// window (under the top bar: its drawing is the same to the point), and drawn into
// the kept drawings at the window's pixel scale.
struct SettingsView::ScreenWarmup {
    // A section made for its screen alone (learn, account), gone with it.
    std::unique_ptr<LearnSection> learn;
    std::unique_ptr<AccountSection> account;
    std::unique_ptr<KeyboardStage> stage;
    ViewPtr content;
    HostingView host;
    CairoCanvas canvas;
    int settles = 0;
    ScreenWarmup(double pixelScale, Appearance appearance) : canvas({1, 1}, pixelScale, appearance) {}
    ~ScreenWarmup() {
        if (stage) stage->disappear();
    }
    // One step: drawn until it settles (its parts settle in one or two draws, at most
    // three), then its kept drawing made, `rows` device rows a step (0: whole). True
    // once made.
    bool step(int rows) {
        constexpr int kMostSettles = 3;
        const auto& layer = static_cast<const RetainedLayerView&>(*content);
        if (settles < kMostSettles) {
            settles = layer.settle(canvas) ? kMostSettles : settles + 1;
            return false;
        }
        if (rows > 0) return layer.prepare(canvas, rows);
        layer.prepare(canvas);
        return true;
    }
};

SettingsView::SettingsView(Actions a, SettingsTheme theme) : actions(std::move(a)), theme_(std::move(theme)) {
    primaryCode = TransformLanguage::simplifiedChinese().code;
    secondaryCode = TransformLanguage::english().code;
}

SettingsView::~SettingsView() {
    outgoingTimer_.cancel();
    movingTimer_.cancel();
    warmTimer_.cancel();
    sectionWarmTimer_.cancel();
}

void SettingsView::startMoving() {
    moving_ = true;
    movingTimer_.cancel();
    movingTimer_ = MainLoop::main().postAfter(kTransitionSeconds, [this] {
        moving_ = false;
        changed();
    });
}

std::unique_ptr<SettingsView> SettingsView::live(const PreferencesStore& store) {
    LexiconSync::ensureTemplates();
    auto view = std::make_unique<SettingsView>(SettingsActions::live(store));
    for (const auto& e : LexiconSync::loadLexicon())
        view->lexiconRows.push_back({Uuid::random(), e.term, e.reading, e.note});
    for (const auto& s : LexiconSync::loadSnippets()) view->snippetRows.push_back({Uuid::random(), s.code, s.text});
    for (const auto& h : LexiconSync::loadHabits()) view->habitRows.push_back({Uuid::random(), h});
    view->loadPreferences(store);
    return view;
}

void SettingsView::loadPreferences(const PreferencesStore& store) {
    asrModel = store.string("sivo.voice.asrModel") == "mimo" ? VoiceASRModel::mimo : VoiceASRModel::qwen;
    voiceExcludedApps =
        VoiceExcludedApps::fromStorageValue(store.string(VoiceExcludedApps::preferenceKey).value_or(""));
    llmProvider = store.string("sivo.voice.llmProvider") == "mimo" ? ChatCompletions::Provider::mimo
                                                                   : ChatCompletions::Provider::deepSeek;
    auto language = [&](std::string_view key, const TransformLanguage& fallback) {
        const auto stored = store.string(key);
        return (stored ? TransformLanguage::preset(*stored) : std::nullopt).value_or(fallback).code;
    };
    primaryCode = language("sivo.language.primary", TransformLanguage::simplifiedChinese());
    secondaryCode = language("sivo.language.secondary", TransformLanguage::english());
    const KeyboardSwitchLayout layout = KeyboardPreferences::layout(store);
    kbLangKey.reset();
    kbLangCompose = AsciiSwitchAction::commitCode;
    if (layout.shift != AsciiSwitchAction::noop) {
        kbLangKey = ModifierKeySlot::leftShift, kbLangCompose = layout.shift;
    } else if (layout.caps != AsciiSwitchAction::noop) {
        kbLangKey = ModifierKeySlot::caps, kbLangCompose = layout.caps;
    } else if (layout.control != AsciiSwitchAction::noop) {
        kbLangKey = ModifierKeySlot::controlPair, kbLangCompose = layout.control;
    }
    kbCapsLock = layout.capsKeepsCapsLock;
    kbPageSize = KeyboardPreferences::candidateLayout(store).pageSize();
    kbFuzzy = FuzzyPinyin::fromStorageValue(store.string(KeyboardPreferences::fuzzyPinyinKey).value_or(""));
    meetingHotkey = MeetingHotkeyPreferences::hotkey(KeyBindingRegistry(store));
}

void SettingsView::report(const Result<void>& saved, const PreferencesStore& store) {
    if (saved) return;
    statusMessage_ = SettingsActions::saveFailedMessage(saved.error());
    loadPreferences(store);
    changed();
}

void SettingsView::changed() {
    if (invalidate_) invalidate_();
}

MeetingSection& SettingsView::meetingSection() {
    if (!meetingSection_) {
        meetingSection_ = std::make_unique<MeetingSection>(meetings, actions, meetingHotkey.label);
        meetingSection_->setInvalidation([this] { changed(); });
    }
    return *meetingSection_;
}

InputSection& SettingsView::inputSection() {
    if (!inputSection_) {
        InputSection::Values values{Binding<VoiceASRModel>::to(asrModel),
                                    Binding<VoiceExcludedApps>::to(voiceExcludedApps),
                                    Binding<ChatCompletions::Provider>::to(llmProvider),
                                    Binding<std::string>::to(primaryCode),
                                    Binding<std::string>::to(secondaryCode),
                                    Binding<std::optional<ModifierKeySlot>>::to(kbLangKey),
                                    Binding<AsciiSwitchAction>::to(kbLangCompose),
                                    Binding<bool>::to(kbCapsLock),
                                    Binding<int>::to(kbPageSize),
                                    Binding<FuzzyPinyin>::to(kbFuzzy),
                                    Binding<MeetingHotkey>::to(meetingHotkey)};
        inputSection_ = std::make_unique<InputSection>(std::move(values), actions, [this] { loadPreferences(); });
        inputSection_->setInvalidation([this](const Animation&) { changed(); });
    }
    return *inputSection_;
}

void SettingsView::updatePresence() {
    const bool meetingShown = showingSection && activeSection == Section::meeting;
    if (meetingShown || meetingSection_) meetingSection().setOnScreen(meetingShown);
    const bool inputShown = showingSection && activeSection == Section::input;
    if (inputShown || inputSection_) inputSection().setOnScreen(inputShown);
}

void SettingsView::select(Section section) {
    sectionWarmTimer_.cancel();
    sectionWarmup_.reset();
    if (showingSection && activeSection == section) {
        showingSection = false;
        ++navSerial_;
        startMoving();
        updatePresence();
        changed();
        return;
    }
    open(section);
}

void SettingsView::open(Section section) {
    if (section == Section::meeting) {
        if (actions.loadMeetings) meetings = actions.loadMeetings();
        meetingSection().setHotkeyLabel(meetingHotkey.label);
        meetingSection().meetingsChanged();
    }
    if (section == Section::history && actions.loadVoiceHistory) voiceHistory = actions.loadVoiceHistory();
    navForward = navigationRank(section) >= navigationRank(activeSection);
    // A section that becomes the active one starts afresh; one that fades back in
    // from the hero screen keeps its state.
    const bool fresh = section != activeSection;
    if (section == Section::account && (fresh || !accountSection_)) {
        accountSection_ = std::make_unique<AccountSection>(accountEmail, accountCode, llmProvider, actions);
        accountSection_->setInvalidation([this] { changed(); });
        accountSection_->refreshOnAppear();
    }
    if (section == Section::learn && (fresh || !learnSection_)) {
        learnSection_ = std::make_unique<LearnSection>(habitRows, lexiconRows, snippetRows, actions);
        learnSection_->setInvalidation([this] { changed(); });
    }
    if (section != activeSection) {
        // A new section replaces the old one, which slides out.
        outgoing_ = Outgoing{activeSection, navForward, ++sectionSerial_};
        outgoingTimer_.cancel();
        outgoingTimer_ = MainLoop::main().postAfter(kTransitionSeconds, [this] {
            outgoing_.reset();
            changed();
        });
        if (section == Section::history) historyCopied_.reset();
    }
    activeSection = section;
    showingSection = true;
    ++navSerial_;
    startMoving();
    updatePresence();
    changed();
    sectionWarmTimer_.cancel();
    sectionWarmup_.reset();
    if (section == Section::learn || section == Section::history || section == Section::account)
        sectionWarmTimer_ = MainLoop::main().postAfter(kWarmSliceGap, [this, section] { warmSectionImage(section); });
}

void SettingsView::warmSectionImage(Section section) {
    if (!showingSection || activeSection != section || !warmedFor_) {
        sectionWarmup_.reset();
        return;
    }
    auto& w = sectionWarmup_;
    bool done = false;
    if (!w) {
        w = std::make_unique<ScreenWarmup>(warmedFor_->first, warmedFor_->second);
        placeScreen(*w, sectionScreen(section),
                    {theme_.windowWidth, std::max(0.0, shownSize_.height - theme_.topBarHeight)});
    } else {
        done = w->step(kWarmRowsPerSlice);
    }
    if (done) {
        w.reset();
        return;
    }
    sectionWarmTimer_ = MainLoop::main().postAfter(kWarmSliceGap, [this, section] { warmSectionImage(section); });
}

ViewPtr SettingsView::sectionScreen(Section section) {
    if (section == Section::history) {
        HistorySection history = historySection();
        history.entries = voiceHistory;
        history.copiedIndex = historyCopied_;
        history.onCopy = [this](int i) {
            historyCopied_ = i;
            changed();
        };
        return history.body();
    }
    if (section == Section::meeting) return meetingSection().body();
    if (section == Section::account && accountSection_) return accountSection_->body(theme_);
    if (section == Section::learn && learnSection_) return learnSection_->body(theme_);
    if (section == Section::input) return inputSection().body();
    return SectionPage{"", nullptr, nullptr}.body(theme_);
}

HistorySection SettingsView::historySection() const {
    HistorySection history;
    history.voiceKeyName = boundModifierKeyName(BindableFunction::voice);
    history.theme = theme_;
    return history;
}

void SettingsView::placeScreen(ScreenWarmup& w, ViewPtr screen, Size size) const {
    w.content = sectionContent(std::move(screen), size.height, true);
    w.host.setFrameSize({size.width, size.height + theme_.topBarHeight});
    w.host.setRootView(padding(w.content, EdgeInsets{theme_.topBarHeight, 0, 0, 0}));
}

ViewPtr SettingsView::sectionContent(ViewPtr screen, double height, bool kept) const {
    return retainedLayer(frame(std::move(screen), FrameSpec::fixed(theme_.windowWidth, height, Alignment::top())), kept);
}

ViewPtr SettingsView::sectionLayer(Size size) {
    const double width = theme_.windowWidth, height = std::max(0.0, size.height - theme_.topBarHeight);
    // Screens slide by whole points: laid out where they rest and drawn moved, each
    // is laid down from one kept drawing rather than drawn anew in every frame.
    auto screen = [&](Section section, Animated dx, bool kept) {
        ViewPtr content = sectionContent(sectionScreen(section), height, kept);
        return id(offsetByWholePoints(content, dx, Animated::fixed(0)), "section-" + std::string(rawValue(section)));
    };
    std::vector<ViewPtr> screens;
    if (outgoing_ && outgoing_->section != activeSection)
        screens.push_back(screen(outgoing_->section, Animated{outgoing_->forward ? -width : width, theme_.sectionSpring,
                                                              double(outgoing_->serial)},
                                 true));
    Animated in{0, theme_.sectionSpring, double(sectionSerial_)};
    if (outgoing_) in.initial = navForward ? width : -width;
    screens.push_back(screen(activeSection, in, moving_));
    ViewPtr layer = frame(zstack(std::move(screens), Alignment::top()),
                          FrameSpec::fixed(width, size.height, Alignment{HAlign::center, VAlign::bottom}));
    const Animated fade{showingSection ? 1.0 : 0.0, hudBounce(), double(navSerial_)};
    layer = clipped(layer);
    return allowsHitTesting(
        steppedTowardTarget(fade, kOpacityStep, [layer](double o) { return opacity(layer, Animated::fixed(o)); }),
        showingSection);
}

ViewPtr SettingsView::layers(Size size) {
    const SettingsTheme& t = theme_;
    shownSize_ = size;
    const double H = size.height;
    const double mid = t.windowWidth / 2;
    auto hud = [this](double value) { return Animated{value, hudBounce(), double(navSerial_)}; };
    std::vector<ViewPtr> stack;
    stack.push_back(settingsBackground(H, hud(showingSection ? t.glowTopCenterY : H + t.glowHeroBelow), t));
    stack.push_back(sectionLayer(size));

    ViewPtr mark = frame(SivoLogoMark().body(), FrameSpec::fixed(t.markSize, t.markSize));
    stack.push_back(steppedTowardTarget(
        hud(showingSection ? t.markSectionY : H / 2 + t.heroIconOffsetY), kPositionStep,
        [this, hud, mark, mid](double y) {
            return steppedTowardTarget(hud(showingSection ? 0 : 1), kOpacityStep, [mark, mid, y](double o) {
                return opacity(position(mark, Animated::fixed(mid), Animated::fixed(y)), Animated::fixed(o));
            });
        }));

    NavCluster cluster;
    if (showingSection) cluster.selected = activeSection;
    cluster.compact = showingSection;
    cluster.tap = [this](Section s) { select(s); };
    for (const auto& item : NavCluster::items())
        if (hovering_.count("nav." + std::string(rawValue(item.section)))) cluster.hovered = item.section;
    cluster.hover = [this](Section s, bool inside) {
        const std::string key = "nav." + std::string(rawValue(s));
        if (inside ? hovering_.insert(key).second : hovering_.erase(key) > 0) changed();
    };
    ViewPtr nav = cluster.body(t);
    stack.push_back(steppedTowardTarget(
        hud(showingSection ? t.compactNavY : H / 2 + t.heroNavOffsetY), kPositionStep, [this, hud, nav, mid](double y) {
            return steppedTowardTarget(
                hud(showingSection ? theme_.compactNavScale : 1), kScaleStep, [nav, mid, y](double s) {
                    return position(scaleEffect(nav, Animated::fixed(s)), Animated::fixed(mid), Animated::fixed(y));
                });
        }));

    auto corner = [this, &t](const char* key, const char* icon, const char* helpText, Section target) {
        CornerButton b{icon, helpText, hovering_.count(key) > 0, [this, target] { select(target); }, nullptr};
        const std::string k = key;
        b.hover = [this, k](bool inside) {
            if (inside ? hovering_.insert(k).second : hovering_.erase(k) > 0) changed();
        };
        return b.body(t);
    };
    ViewPtr row = hstack({corner("corner.history", "clock.arrow.circlepath", "历史记录", Section::history),
                          corner("corner.account", "gearshape", "账号", Section::account)},
                         VAlign::center, t.cornerSpacing);
    stack.push_back(frame(padding(row, EdgeInsets{0, 0, 0, t.cornerTrailingMargin}),
                          FrameSpec::fixed(t.windowWidth, t.topBarHeight, Alignment::trailing())));
    // Draws nothing: it learns the pixels the window draws at (its first frame may
    // come before its scale is known), and goes once the stage is warm: a view in the
    // tree would widen every frame's damage to its corner.
    if (!warmDone_)
        stack.push_back(allowsHitTesting(
            frame(canvas([this, size](Canvas& c, Size) {
                      if (c.cachesDrawings()) sawPixels(c.pixelScale(), c.appearance(), size);
                  }),
                  FrameSpec::fixed(1, 1)),
            false));
    return zstack(std::move(stack), Alignment::topLeading());
}

void SettingsView::sawPixels(double pixelScale, Appearance appearance, Size size) {
    if (warmDone_ || (warmedFor_ && warmedFor_->first == pixelScale && warmedFor_->second == appearance)) return;
    // The section's screen, where the stage fills it.
    const Size stage{theme_.windowWidth, std::max(0.0, size.height - theme_.topBarHeight)};
    if (stage.height <= 0) return;
    warmedFor_ = std::make_pair(pixelScale, appearance);
    warmedStage_ = stage;
    stageWarmup_ = inputSection().stageWarmup(stage, pixelScale, appearance, {0, theme_.topBarHeight});
    // Starts after this frame is out.
    warmTimer_.cancel();
    screenWarmup_.reset();
    warmTimer_ = MainLoop::main().postAfter(kWarmSliceGap, [this] { warmStage(); });
}

void SettingsView::warmStage() {
    if (!stageWarmup_) return;
    // A short slice, then the loop's turn: input and frames come first.
    const auto start = std::chrono::steady_clock::now();
    while (stageWarmup_->step())
        if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(kWarmSliceSeconds)) {
            warmTimer_ = MainLoop::main().postAfter(kWarmSliceGap, [this] { warmStage(); });
            return;
        }
    stageWarmup_.reset();
    // The input section's screen next, a step a slice.
    warmTimer_ = MainLoop::main().postAfter(kWarmSliceGap, [this] { warmInputScreen(); });
}

void SettingsView::warmInputScreen() {
    // Drawing ahead what would show no more: opened meanwhile, it is drawn and kept
    // as it shows.
    if (!warmedFor_ || (showingSection && activeSection == Section::input)) {
        screenWarmup_.reset();
        warmDone_ = true;
        changed();
        return;
    }
    auto& w = screenWarmup_;
    bool done = false;
    if (!w) {
        w = std::make_unique<ScreenWarmup>(warmedFor_->first, warmedFor_->second);
        placeScreen(*w, inputSection().restingBody(w->stage), warmedStage_);
    } else {
        done = w->step(0);
    }
    if (!done) {
        warmTimer_ = MainLoop::main().postAfter(kWarmSliceGap, [this] { warmInputScreen(); });
        return;
    }
    screenWarmup_.reset();
    warmDone_ = true;
    changed();
    warmTimer_ = MainLoop::main().postAfter(kWarmSliceGap, [this] { warmAheadScreen(); });
}

void SettingsView::warmAheadScreen() {
    // Learn, history and account as they open, so an opening's first frame is laid
    // down from a kept drawing too. A section showing is drawn and kept as it shows.
    constexpr Section kAhead[] = {Section::learn, Section::history, Section::account};
    auto& w = screenWarmup_;
    while (aheadNext_ < int(std::size(kAhead))) {
        const Section section = kAhead[aheadNext_];
        if (!warmedFor_ || (showingSection && activeSection == section)) {
            w.reset();
            ++aheadNext_;
            continue;
        }
        if (!w) {
            w = std::make_unique<ScreenWarmup>(warmedFor_->first, warmedFor_->second);
            ViewPtr screen;
            if (section == Section::learn) {
                w->learn = std::make_unique<LearnSection>(habitRows, lexiconRows, snippetRows, actions);
                screen = w->learn->body(theme_);
            } else if (section == Section::account) {
                w->account = std::make_unique<AccountSection>(accountEmail, accountCode, llmProvider, actions);
                // With a token its screen waits for the account's answer: not drawn ahead.
                w->account->tokenPresent = AccountTokenStore::read().has_value();
                if (w->account->tokenPresent) {
                    w.reset();
                    ++aheadNext_;
                    continue;
                }
                screen = w->account->body(theme_);
            } else {
                HistorySection history = historySection();
                history.entries = actions.loadVoiceHistory ? actions.loadVoiceHistory() : voiceHistory;
                history.onCopy = [](int) {};
                screen = history.body();
            }
            placeScreen(*w, std::move(screen), warmedStage_);
        } else if (w->step(kWarmRowsPerSlice)) {
            w.reset();
            ++aheadNext_;
        }
        warmTimer_ = MainLoop::main().postAfter(kWarmSliceGap, [this] { warmAheadScreen(); });
        return;
    }
}

ViewPtr SettingsView::body() {
    FrameSpec root;
    root.width = theme_.windowWidth;
    root.minHeight = theme_.minimumHeight;
    root.maxHeight = std::numeric_limits<double>::infinity();
    root.alignment = Alignment::topLeading();
    return frame(geometryReader([this](Size size) { return layers(size); }), root);
}

}  // namespace sivo
