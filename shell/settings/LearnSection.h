#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/base/Uuid.h"
#include "platform/ui/View.h"
#include "shell/settings/SettingsActions.h"
#include "shell/settings/SettingsTheme.h"

namespace sivo {

// Rows of the learn section's editors; an id tells rows apart for the life of the
// window and is never stored.
struct LexiconRow {
    Uuid id;
    std::string term, reading, note;
};
struct SnippetRow {
    Uuid id;
    std::string code, text;
};
struct HabitRow {
    Uuid id;
    std::string text;
};

// The settings window's learn section: editors of the habits, the user lexicon and
// the snippets over the window's rows, and one save (the button or Ctrl+S) that
// checks the habits and writes all three through the window's actions. The
// settings view makes it anew each time the section becomes the active one.
class LearnSection {
public:
    LearnSection(std::vector<HabitRow>& habits, std::vector<LexiconRow>& lexicon, std::vector<SnippetRow>& snippets,
                 const SettingsActions& actions);

    ui::ViewPtr body(const SettingsTheme& theme = SettingsTheme());
    void setInvalidation(std::function<void()> invalidate) { invalidate_ = std::move(invalidate); }
    void save();

    std::string status;

    static constexpr int kMaxHabits = 10;
    static constexpr int kMaxHabitLength = 80;
    static constexpr const char* kSubtitle =
        "Sivo 认识的词、习惯与短语：语音上屏后你手动改错，会复盘学习——专名进词库、稳定风格进习惯，下次少错，"
        "每次学习后屏幕下方有提示可一键撤销。";
    static std::string habitsCaption();

private:
    void changed();

    std::vector<HabitRow>& habits_;
    std::vector<LexiconRow>& lexicon_;
    std::vector<SnippetRow>& snippets_;
    const SettingsActions& actions_;
    std::function<void()> invalidate_;
};

}  // namespace sivo
