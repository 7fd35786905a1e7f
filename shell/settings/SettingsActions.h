#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cloud/ChatCompletions.h"
#include "cloud/GatewayBatchRecognizer.h"
#include "core/engineconfig/CandidateLayout.h"
#include "core/engineconfig/FuzzyPinyin.h"
#include "core/engineconfig/KeyboardSwitchLayout.h"
#include "core/engineconfig/LexiconEntry.h"
#include "core/engineconfig/SnippetEntry.h"
#include "core/meeting/MeetingRecord.h"
#include "core/prefs/MeetingHotkey.h"
#include "core/prefs/MeetingHotkeyPreferences.h"
#include "core/prefs/PreferencesStore.h"
#include "core/transform/TransformLanguage.h"
#include "core/transform/VoiceExcludedApps.h"
#include "core/transform/VoiceHistoryEntry.h"
#include "platform/base/Result.h"

namespace sivo {

// The record of callbacks through which the settings window's sections store
// values, load lists and run meeting commands. Every callback runs on the main
// thread. The setters return what the store did: a failed write (or a refused hot
// key) comes back as an Error, so the section can say "保存失败：…" and show the
// stored value again.
struct SettingsActions {
    using Folder = std::filesystem::path;

    std::function<std::string(const std::vector<LexiconEntry>&, const std::vector<SnippetEntry>&)> saveLexiconSnippets;
    std::function<std::string(const std::vector<std::string>&)> saveHabits;
    std::function<Result<void>(VoiceASRModel)> setASRModel;
    std::function<Result<void>(const VoiceExcludedApps&)> setVoiceExcludedApps;
    std::function<Result<void>(ChatCompletions::Provider)> setLLMProvider;
    std::function<Result<void>(const TransformLanguage&)> setPrimary;
    std::function<Result<void>(const TransformLanguage&)> setSecondary;
    std::function<Result<void>(const KeyboardSwitchLayout&)> setKeyboard;
    std::function<Result<void>(const CandidateLayout&)> setCandidates;
    std::function<Result<void>(const FuzzyPinyin&)> setFuzzyPinyin;
    std::function<Result<void>(const MeetingHotkey&)> setMeetingHotkey;
    std::function<void(const Folder&)> retryMeeting;
    std::function<void(const Folder&)> regenerateMeeting;
    std::function<void(const Folder&)> retranscribeMeeting;
    // `completion` runs once on the main loop with the deletion's outcome.
    std::function<void(const Folder&, std::function<void(Result<void>)> completion)> deleteMeeting;
    std::function<std::string()> redeploy;
    std::function<std::vector<MeetingRecord>()> loadMeetings;
    std::function<std::vector<VoiceHistoryEntry>()> loadVoiceHistory;

    // The callbacks on the user's files and preferences, the process's notification
    // centre and the installed meeting archive.
    static SettingsActions live(const PreferencesStore& store = PreferencesStore());

    // ",新增词：…；新增短语：…" for what a lexicon save added; "" when nothing.
    static std::string addedSummary(const std::vector<std::string>& terms, const std::vector<std::string>& codes);
    // "保存失败：" and the error's description.
    static std::string saveFailedMessage(const Error& error);
    // The voice history file, Library/Sivo/voice-history.txt, newest first; empty
    // when it cannot be read.
    static std::vector<VoiceHistoryEntry> readVoiceHistory();
    static std::filesystem::path voiceHistoryFile();

    static constexpr const char* kSavedPrefix = "已保存";
    static constexpr const char* kSavedSuffix =
        "。已通知打字侧重新部署，语音侧下次输入生效。设置应用中，输入法可能出现卡顿。";
    static constexpr const char* kRedeployed = "已通知打字侧重新编译词库并部署。设置应用中，输入法可能出现卡顿。";
};

}  // namespace sivo
