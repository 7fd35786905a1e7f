#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How a meeting is recorded, which track a file or line belongs to, and where
// its cloud processing stands. The raw values are stored in meeting.json and
// sent to the gateway, so they must never change.
namespace sivo {

// The "mode" of a cloud job; older manifests named the capture this way.
enum class MeetingMode { onsite, online };

// The user's choice when a recording starts; fixed for the whole recording.
enum class MeetingCaptureSelection { microphone, microphoneAndSystemAudio };

enum class MeetingAudioSource { microphone, systemAudio };

// Saved before each processing step so that processing resumes from it.
enum class MeetingProcessingPhase {
    preparingAudio,
    waitingForLogin,
    creatingJob,
    uploading,
    transcribing,
    mergingTranscript,
    summarizing,
    publishing,
    completed,
    waitingForCredit,
    failedRetryable,
    failedTerminal,
};

std::string_view rawValue(MeetingMode mode);
std::string_view rawValue(MeetingCaptureSelection selection);
std::string_view rawValue(MeetingAudioSource source);
std::string_view rawValue(MeetingProcessingPhase phase);

// Exact, case-sensitive match of a raw value; nullopt for any other text.
template <class E>
std::optional<E> fromRawValue(std::string_view raw);
template <>
std::optional<MeetingMode> fromRawValue<MeetingMode>(std::string_view raw);
template <>
std::optional<MeetingCaptureSelection> fromRawValue<MeetingCaptureSelection>(std::string_view raw);
template <>
std::optional<MeetingAudioSource> fromRawValue<MeetingAudioSource>(std::string_view raw);
template <>
std::optional<MeetingProcessingPhase> fromRawValue<MeetingProcessingPhase>(std::string_view raw);

// Every case in declaration order.
template <class E>
std::span<const E> allCases();
template <>
std::span<const MeetingMode> allCases<MeetingMode>();
template <>
std::span<const MeetingCaptureSelection> allCases<MeetingCaptureSelection>();
template <>
std::span<const MeetingAudioSource> allCases<MeetingAudioSource>();
template <>
std::span<const MeetingProcessingPhase> allCases<MeetingProcessingPhase>();

// online <-> microphoneAndSystemAudio, onsite <-> microphone.
MeetingCaptureSelection captureSelection(MeetingMode mode);
MeetingMode cloudMode(MeetingCaptureSelection selection);
// Display name: "麦克风" or "麦克风 + 电脑声音".
std::string_view title(MeetingCaptureSelection selection);
// The sources a recording captures, microphone first.
std::vector<MeetingAudioSource> sources(MeetingCaptureSelection selection);
// The finished audio file (stem) of a source in the meeting folder root.
std::string_view permanentFileName(MeetingAudioSource source);

// How the archive and the queue classify a phase.
bool isFailed(MeetingProcessingPhase phase);
bool isResumable(MeetingProcessingPhase phase);
bool isStillProcessing(std::optional<MeetingProcessingPhase> phase);

// JSON: the raw value as a string; any other text is a decoding error.
void to_json(nlohmann::json& json, MeetingMode value);
void from_json(const nlohmann::json& json, MeetingMode& value);
void to_json(nlohmann::json& json, MeetingCaptureSelection value);
void from_json(const nlohmann::json& json, MeetingCaptureSelection& value);
void to_json(nlohmann::json& json, MeetingAudioSource value);
void from_json(const nlohmann::json& json, MeetingAudioSource& value);
void to_json(nlohmann::json& json, MeetingProcessingPhase value);
void from_json(const nlohmann::json& json, MeetingProcessingPhase& value);

}  // namespace sivo
