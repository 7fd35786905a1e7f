#include "core/meeting/MeetingEnumerations.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace sivo {
namespace {

constexpr std::array kModes{MeetingMode::onsite, MeetingMode::online};
constexpr std::array kSelections{MeetingCaptureSelection::microphone,
                                 MeetingCaptureSelection::microphoneAndSystemAudio};
constexpr std::array kSources{MeetingAudioSource::microphone, MeetingAudioSource::systemAudio};
constexpr std::array kPhases{
    MeetingProcessingPhase::preparingAudio,  MeetingProcessingPhase::waitingForLogin,
    MeetingProcessingPhase::creatingJob,     MeetingProcessingPhase::uploading,
    MeetingProcessingPhase::transcribing,    MeetingProcessingPhase::mergingTranscript,
    MeetingProcessingPhase::summarizing,     MeetingProcessingPhase::publishing,
    MeetingProcessingPhase::completed,       MeetingProcessingPhase::waitingForCredit,
    MeetingProcessingPhase::failedRetryable, MeetingProcessingPhase::failedTerminal,
};

template <class E, std::size_t N>
std::optional<E> match(const std::array<E, N>& cases, std::string_view raw) {
    for (E value : cases) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

template <class E>
void readRaw(const nlohmann::json& json, E& value, const char* typeName) {
    if (!json.is_string()) throw std::invalid_argument(std::string(typeName) + " is not a string");
    auto parsed = fromRawValue<E>(json.get_ref<const std::string&>());
    if (!parsed) throw std::invalid_argument(std::string("unknown ") + typeName + " raw value");
    value = *parsed;
}

}  // namespace

std::string_view rawValue(MeetingMode mode) {
    switch (mode) {
        case MeetingMode::onsite: return "onsite";
        case MeetingMode::online: return "online";
    }
    return {};
}

std::string_view rawValue(MeetingCaptureSelection selection) {
    switch (selection) {
        case MeetingCaptureSelection::microphone: return "microphone";
        case MeetingCaptureSelection::microphoneAndSystemAudio: return "microphoneAndSystemAudio";
    }
    return {};
}

std::string_view rawValue(MeetingAudioSource source) {
    switch (source) {
        case MeetingAudioSource::microphone: return "microphone";
        case MeetingAudioSource::systemAudio: return "systemAudio";
    }
    return {};
}

std::string_view rawValue(MeetingProcessingPhase phase) {
    switch (phase) {
        case MeetingProcessingPhase::preparingAudio: return "preparingAudio";
        case MeetingProcessingPhase::waitingForLogin: return "waitingForLogin";
        case MeetingProcessingPhase::creatingJob: return "creatingJob";
        case MeetingProcessingPhase::uploading: return "uploading";
        case MeetingProcessingPhase::transcribing: return "transcribing";
        case MeetingProcessingPhase::mergingTranscript: return "mergingTranscript";
        case MeetingProcessingPhase::summarizing: return "summarizing";
        case MeetingProcessingPhase::publishing: return "publishing";
        case MeetingProcessingPhase::completed: return "completed";
        case MeetingProcessingPhase::waitingForCredit: return "waitingForCredit";
        case MeetingProcessingPhase::failedRetryable: return "failedRetryable";
        case MeetingProcessingPhase::failedTerminal: return "failedTerminal";
    }
    return {};
}

template <>
std::optional<MeetingMode> fromRawValue<MeetingMode>(std::string_view raw) {
    return match(kModes, raw);
}
template <>
std::optional<MeetingCaptureSelection> fromRawValue<MeetingCaptureSelection>(std::string_view raw) {
    return match(kSelections, raw);
}
template <>
std::optional<MeetingAudioSource> fromRawValue<MeetingAudioSource>(std::string_view raw) {
    return match(kSources, raw);
}
template <>
std::optional<MeetingProcessingPhase> fromRawValue<MeetingProcessingPhase>(std::string_view raw) {
    return match(kPhases, raw);
}

template <>
std::span<const MeetingMode> allCases<MeetingMode>() {
    return kModes;
}
template <>
std::span<const MeetingCaptureSelection> allCases<MeetingCaptureSelection>() {
    return kSelections;
}
template <>
std::span<const MeetingAudioSource> allCases<MeetingAudioSource>() {
    return kSources;
}
template <>
std::span<const MeetingProcessingPhase> allCases<MeetingProcessingPhase>() {
    return kPhases;
}

MeetingCaptureSelection captureSelection(MeetingMode mode) {
    return mode == MeetingMode::online ? MeetingCaptureSelection::microphoneAndSystemAudio
                                       : MeetingCaptureSelection::microphone;
}

MeetingMode cloudMode(MeetingCaptureSelection selection) {
    return selection == MeetingCaptureSelection::microphoneAndSystemAudio ? MeetingMode::online : MeetingMode::onsite;
}

std::string_view title(MeetingCaptureSelection selection) {
    return selection == MeetingCaptureSelection::microphoneAndSystemAudio ? "麦克风 + 电脑声音" : "麦克风";
}

std::vector<MeetingAudioSource> sources(MeetingCaptureSelection selection) {
    if (selection == MeetingCaptureSelection::microphoneAndSystemAudio) {
        return {MeetingAudioSource::microphone, MeetingAudioSource::systemAudio};
    }
    return {MeetingAudioSource::microphone};
}

std::string_view permanentFileName(MeetingAudioSource source) {
    return source == MeetingAudioSource::systemAudio ? "电脑声音.m4a" : "麦克风.m4a";
}

bool isFailed(MeetingProcessingPhase phase) {
    return phase == MeetingProcessingPhase::failedRetryable || phase == MeetingProcessingPhase::failedTerminal;
}

bool isResumable(MeetingProcessingPhase phase) {
    return phase != MeetingProcessingPhase::completed && phase != MeetingProcessingPhase::failedTerminal;
}

bool isStillProcessing(std::optional<MeetingProcessingPhase> phase) {
    return phase && *phase != MeetingProcessingPhase::completed && !isFailed(*phase);
}

void to_json(nlohmann::json& json, MeetingMode value) { json = std::string(rawValue(value)); }
void from_json(const nlohmann::json& json, MeetingMode& value) { readRaw(json, value, "MeetingMode"); }
void to_json(nlohmann::json& json, MeetingCaptureSelection value) { json = std::string(rawValue(value)); }
void from_json(const nlohmann::json& json, MeetingCaptureSelection& value) {
    readRaw(json, value, "MeetingCaptureSelection");
}
void to_json(nlohmann::json& json, MeetingAudioSource value) { json = std::string(rawValue(value)); }
void from_json(const nlohmann::json& json, MeetingAudioSource& value) { readRaw(json, value, "MeetingAudioSource"); }
void to_json(nlohmann::json& json, MeetingProcessingPhase value) { json = std::string(rawValue(value)); }
void from_json(const nlohmann::json& json, MeetingProcessingPhase& value) {
    readRaw(json, value, "MeetingProcessingPhase");
}

}  // namespace sivo
