#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloud/ChatCompletions.h"
#include "cloud/GatewayBatchRecognizer.h"
#include "core/engineconfig/AsciiSwitchAction.h"
#include "core/engineconfig/FuzzyPinyin.h"
#include "core/meeting/MeetingRecord.h"
#include "core/prefs/MeetingHotkey.h"
#include "core/prefs/MeetingHotkeyPreferences.h"
#include "core/prefs/ModifierKeySlot.h"
#include "core/transform/VoiceExcludedApps.h"
#include "core/transform/VoiceHistoryEntry.h"
#include "platform/base/Uuid.h"
#include "platform/ui/View.h"
#include "shell/settings/AccountSection.h"
#include "shell/settings/HistorySection.h"
#include "shell/settings/InputSection.h"
#include "shell/settings/LearnSection.h"
#include "shell/settings/MeetingSection.h"
#include "shell/settings/SettingsActions.h"
#include "shell/settings/SettingsSection.h"
#include "shell/settings/SettingsTheme.h"

namespace sivo {

// The root view of the settings window. One canvas carries two screens: the hero
// screen (brand mark, navigation cluster, corner buttons, a glow rising from below)
// and a section screen under a compact top bar. It owns every value the sections
// edit, loaded once per window, and hands them the actions that store them.
class SettingsView {
public:
    using Section = SettingsSection;
    using Actions = SettingsActions;

    using LexiconRow = sivo::LexiconRow;
    using SnippetRow = sivo::SnippetRow;
    using HabitRow = sivo::HabitRow;

    explicit SettingsView(Actions actions, SettingsTheme theme = SettingsTheme());
    ~SettingsView();
    // Its views call back into it: it stays where it was made.
    SettingsView(const SettingsView&) = delete;
    SettingsView& operator=(const SettingsView&) = delete;

    // Reads every stored value (creating the user's files from their templates when
    // missing) and takes the live actions.
    static std::unique_ptr<SettingsView> live(const PreferencesStore& store = PreferencesStore());
    // Fills the preference-backed values from the stores (also after a failed save,
    // to show the stored value again).
    void loadPreferences(const PreferencesStore& store = PreferencesStore());

    // The navigation's one entry: opens a section, or returns to the hero screen
    // when that section is already shown.
    void select(Section section);
    void open(Section section);

    // The view for the window's current size (620 wide, at least 440 high).
    ui::ViewPtr body();
    // Called whenever the state changed and the view must be built again.
    void setInvalidation(std::function<void()> invalidate) { invalidate_ = std::move(invalidate); }

    // Shows "保存失败：…" for a failed save and puts the stored values back.
    void report(const Result<void>& saved, const PreferencesStore& store = PreferencesStore());
    const std::string& statusMessage() const { return statusMessage_; }

    // State.
    Section activeSection = Section::input;
    bool showingSection = false;
    bool navForward = true;
    std::vector<LexiconRow> lexiconRows;
    std::vector<SnippetRow> snippetRows;
    std::vector<HabitRow> habitRows;
    std::string accountEmail;
    std::string accountCode;
    VoiceASRModel asrModel = VoiceASRModel::qwen;
    VoiceExcludedApps voiceExcludedApps;
    ChatCompletions::Provider llmProvider = ChatCompletions::Provider::deepSeek;
    std::string primaryCode;
    std::string secondaryCode;
    std::optional<ModifierKeySlot> kbLangKey;
    AsciiSwitchAction kbLangCompose = AsciiSwitchAction::commitCode;
    bool kbCapsLock = true;
    int kbPageSize = 6;
    FuzzyPinyin kbFuzzy;
    MeetingHotkey meetingHotkey;
    std::vector<MeetingRecord> meetings;
    std::vector<VoiceHistoryEntry> voiceHistory;
    Actions actions;

    const SettingsTheme& theme() const { return theme_; }
    // The meeting section, made the first time it is shown.
    MeetingSection& meetingSection();
    // The input section over this view's values, made the first time it is asked for.
    InputSection& inputSection();
    // The account and learn sections on screen (or last shown), made anew each time
    // their section becomes the active one; null before.
    AccountSection* accountSection() { return accountSection_.get(); }
    LearnSection* learnSection() { return learnSection_.get(); }
    // Changes of the navigation so far (each one animates with the shared spring).
    int navigationSerial() const { return navSerial_; }

private:
    ui::ViewPtr layers(Size size);
    ui::ViewPtr sectionScreen(Section section);
    ui::ViewPtr sectionLayer(Size size);
    // A section's screen at the window's width under the top bar, kept as an image while `kept`.
    ui::ViewPtr sectionContent(ui::ViewPtr screen, double height, bool kept) const;
    // The voice history's screen as the section shows it (its rows and copy action set by the caller).
    HistorySection historySection() const;
    void changed();
    // Tells the meeting and input sections whether they are on screen now (the
    // hero screen keeps the last section faded out: that is not on screen).
    void updatePresence();

    SettingsTheme theme_;
    std::function<void()> invalidate_;
    int navSerial_ = 0;
    int sectionSerial_ = 0;
    // The section sliding out, until its transition has run.
    struct Outgoing {
        Section section;
        bool forward;
        int serial;
    };
    std::optional<Outgoing> outgoing_;
    LoopHandle outgoingTimer_;
    // While the sections slide and fade, their drawings are kept as images and moved.
    void startMoving();
    bool moving_ = false;
    LoopHandle movingTimer_;
    std::set<std::string> hovering_;
    std::optional<int> historyCopied_;
    std::string statusMessage_;
    std::unique_ptr<MeetingSection> meetingSection_;
    std::unique_ptr<InputSection> inputSection_;
    std::unique_ptr<AccountSection> accountSection_;
    std::unique_ptr<LearnSection> learnSection_;
    // The keyboard stage's first frame drawn ahead in short idle slices once the
    // window has drawn at its pixel scale and appearance (begun anew if the next frame
    // shows another), so opening the input section finds its images kept.
    void sawPixels(double pixelScale, Appearance appearance, Size size);
    void warmStage();
    // Then the input section's screen as it first shows, drawn into the kept
    // drawings a step a slice: its first frames lay it down instead of drawing the
    // stage (and opening it finds the stage's views measured once).
    void warmInputScreen();
    void warmAheadScreen();
    int aheadNext_ = 0;
    struct ScreenWarmup;
    // Lays `screen` out in `w` where it rests in the window, `size` under the top bar.
    void placeScreen(ScreenWarmup& w, ui::ViewPtr screen, Size size) const;
    std::unique_ptr<ScreenWarmup> screenWarmup_;
    Size warmedStage_;
    std::optional<std::pair<double, Appearance>> warmedFor_;
    std::unique_ptr<StageWarmup> stageWarmup_;
    bool warmDone_ = false;
    LoopHandle warmTimer_;
    // An opened section's screen as it rests drawn into the kept drawings in short
    // slices while it comes in: closing it fades that image out instead of making it
    // in its first frame. Only the sections whose views hold nothing of the window
    // (no scroll monitor, no stage).
    void warmSectionImage(Section section);
    std::unique_ptr<ScreenWarmup> sectionWarmup_;
    LoopHandle sectionWarmTimer_;
    // The size the window last laid its views out at.
    Size shownSize_;
};

}  // namespace sivo
