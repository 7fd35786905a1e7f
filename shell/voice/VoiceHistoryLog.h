#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/transform/VoiceHistoryEntry.h"
#include "platform/base/Dates.h"
#include "shell/ports/VoiceHistoryRecorder.h"

namespace sivo {

// The voice history file, Library/Sivo/voice-history.txt: a three-line comment
// header, then one line per finalised voice text (VoiceHistory's line format).
// Only the input method appends; the settings program reads it whole.
struct VoiceHistoryLog {
    VoiceHistoryLog() = delete;

    // The header a new file starts with (276 bytes).
    static const std::string& headerTemplate();
    static std::filesystem::path url();

    // Records one finalised text as given (a text that is blank after trimming is
    // skipped). Creates the data folder and the file (0600, header first) when
    // missing. Never fails towards the caller: a failure loses this one entry.
    static void append(std::string_view text, SystemTime at);
    // Every entry, newest first; empty when the file is missing, unreadable or
    // not UTF-8.
    static std::vector<VoiceHistoryEntry> load();
};

// The history file as the input controller's recorder.
class VoiceHistoryLogRecorder final : public VoiceHistoryRecorder {
public:
    void append(std::string_view text, SystemTime at) override { VoiceHistoryLog::append(text, at); }
};

}  // namespace sivo
