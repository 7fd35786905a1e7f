#include "shell/settings/SettingsActions.h"

#include <algorithm>
#include <set>

#include "core/engineconfig/KeyboardPreferences.h"
#include "core/prefs/KeyBindingRegistry.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "shell/enginehost/LexiconSync.h"
#include "shell/ports/MeetingArchive.h"

namespace sivo {

namespace {

void post(std::string_view name) { DistributedNotificationCenter::shared().post(std::string(name)); }

// The distinct items in first-seen order: fewer than six joined with "、", else
// the first five and the count.
std::string listed(const std::vector<std::string>& items) {
    std::vector<std::string> distinct;
    for (const auto& item : items)
        if (std::find(distinct.begin(), distinct.end(), item) == distinct.end()) distinct.push_back(item);
    auto join = [](auto begin, auto end) {
        std::string out;
        for (auto it = begin; it != end; ++it) out += (out.empty() ? "" : "、") + *it;
        return out;
    };
    if (distinct.size() < 6) return join(distinct.begin(), distinct.end());
    return join(distinct.begin(), distinct.begin() + 5) + " 等 " + std::to_string(distinct.size()) + " 个";
}

std::string functionNames(const std::vector<BindableFunction>& functions) {
    std::string out;
    for (auto f : functions) out += (out.empty() ? "" : "、") + std::string(displayName(f));
    return out;
}

}  // namespace

std::string SettingsActions::addedSummary(const std::vector<std::string>& terms,
                                          const std::vector<std::string>& codes) {
    std::vector<std::string> parts;
    if (!terms.empty()) parts.push_back("新增词：" + listed(terms));
    if (!codes.empty()) parts.push_back("新增短语：" + listed(codes));
    if (parts.empty()) return "";
    std::string out = "，";
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "；" : "") + parts[i];
    return out;
}

std::string SettingsActions::saveFailedMessage(const Error& error) { return "保存失败：" + error.message; }

std::filesystem::path SettingsActions::voiceHistoryFile() { return paths::dataFolder() / "voice-history.txt"; }

std::vector<VoiceHistoryEntry> SettingsActions::readVoiceHistory() {
    std::error_code error;
    const auto bytes = AtomicFile::read(voiceHistoryFile(), error);
    if (!bytes || !text::isValidUtf8(*bytes)) return {};
    auto entries = VoiceHistory::parseFile(*bytes);
    std::reverse(entries.begin(), entries.end());
    return entries;
}

SettingsActions SettingsActions::live(const PreferencesStore& store) {
    SettingsActions a;
    a.saveLexiconSnippets = [](const std::vector<LexiconEntry>& lexicon, const std::vector<SnippetEntry>& snippets) {
        std::set<std::string> oldTerms, oldCodes;
        for (const auto& e : LexiconSync::loadLexicon()) oldTerms.insert(e.term);
        for (const auto& s : LexiconSync::loadSnippets()) oldCodes.insert(s.code);
        if (auto saved = LexiconSync::saveLexicon(lexicon); !saved) return saveFailedMessage(saved.error());
        if (auto saved = LexiconSync::saveSnippets(snippets); !saved) {
            // The lexicon on disk is new: the input method must still recompile it.
            post(LexiconSync::rimeConfigDidChange);
            return saveFailedMessage(saved.error());
        }
        post(LexiconSync::rimeConfigDidChange);
        std::vector<std::string> terms, codes;
        for (const auto& e : LexiconSync::loadLexicon())
            if (!oldTerms.count(e.term)) terms.push_back(e.term);
        for (const auto& s : LexiconSync::loadSnippets())
            if (!oldCodes.count(s.code)) codes.push_back(s.code);
        return kSavedPrefix + addedSummary(terms, codes) + kSavedSuffix;
    };
    a.saveHabits = [](const std::vector<std::string>& habits) {
        if (auto saved = LexiconSync::saveHabits(habits); !saved) return saveFailedMessage(saved.error());
        return "已保存 " + std::to_string(habits.size()) + " 条习惯。下次语音定稿生效。";
    };
    a.setASRModel = [store](VoiceASRModel model) {
        return store.set("sivo.voice.asrModel", model == VoiceASRModel::mimo ? "mimo" : "qwen");
    };
    a.setVoiceExcludedApps = [store](const VoiceExcludedApps& apps) {
        std::string joined;
        for (const auto& id : apps.bundleIDs()) joined += (joined.empty() ? "" : ",") + id;
        return store.set(VoiceExcludedApps::preferenceKey, joined);
    };
    a.setLLMProvider = [store](ChatCompletions::Provider provider) {
        return store.set("sivo.voice.llmProvider", ChatCompletions::rawValue(provider));
    };
    a.setPrimary = [store](const TransformLanguage& language) {
        return store.set("sivo.language.primary", language.code);
    };
    a.setSecondary = [store](const TransformLanguage& language) {
        return store.set("sivo.language.secondary", language.code);
    };
    a.setKeyboard = [store](const KeyboardSwitchLayout& layout) {
        auto stored = KeyboardPreferences::setLayout(layout, store);
        post(LexiconSync::rimeConfigDidChange);
        return stored;
    };
    a.setCandidates = [store](const CandidateLayout& layout) {
        auto stored = store.set(KeyboardPreferences::candidatePageSizeKey, std::to_string(layout.pageSize()));
        post(LexiconSync::rimeConfigDidChange);
        return stored;
    };
    a.setFuzzyPinyin = [store](const FuzzyPinyin& fuzzy) {
        auto stored = store.set(KeyboardPreferences::fuzzyPinyinKey, fuzzy.storageValue());
        post(LexiconSync::rimeConfigDidChange);
        return stored;
    };
    a.setMeetingHotkey = [store](const MeetingHotkey& hotkey) -> Result<void> {
        auto conflicts = KeyBindingRegistry(store).setBinding(
            KeyBinding::chord(hotkey.keyCode, hotkey.carbonModifiers, hotkey.label),
            BindableFunction::meetingRecording);
        post(KeyBindingRegistry::keyBindingsDidChange());
        if (!conflicts) return conflicts.error();
        // A refused chord is not in force: say so, so the window shows the stored key.
        if (!conflicts->empty())
            return Error{"settings", 1, "「" + hotkey.label + "」已被「" + functionNames(*conflicts) + "」使用"};
        return {};
    };
    a.retryMeeting = [](const Folder& folder) { MeetingArchive::shared().retry(folder); };
    a.regenerateMeeting = [](const Folder& folder) { MeetingArchive::shared().regenerate(folder); };
    a.retranscribeMeeting = [](const Folder& folder) { MeetingArchive::shared().retranscribe(folder); };
    a.deleteMeeting = [](const Folder& folder, std::function<void(Result<void>)> completion) {
        MeetingArchive::shared().deleteMeeting(folder, std::move(completion));
    };
    a.redeploy = [] {
        post(LexiconSync::rimeConfigDidChange);
        return std::string(kRedeployed);
    };
    a.loadMeetings = [] { return MeetingArchive::shared().list(); };
    a.loadVoiceHistory = [] { return readVoiceHistory(); };
    return a;
}

}  // namespace sivo
