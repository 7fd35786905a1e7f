#include "core/meeting/MeetingManifest.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

namespace sivo {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// meeting.json holds a few levels at most; a deeper file is refused before the
// parser builds it.
constexpr int kMaxDepth = 64;

struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A member that is missing or null counts as absent.
const json* optionalMember(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

const json& requiredMember(const json& object, const char* key) {
    const json* value = optionalMember(object, key);
    if (!value) throw Malformed(std::string("missing \"") + key + "\"");
    return *value;
}

const json& asObject(const json& value, const char* what) {
    if (!value.is_object()) throw Malformed(std::string(what) + " is not an object");
    return value;
}

std::string asString(const json& value, const char* key) {
    if (!value.is_string()) throw Malformed(std::string("\"") + key + "\" is not a string");
    return value.get<std::string>();
}

std::int64_t asInteger(const json& value, const char* key) {
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
    } else if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    throw Malformed(std::string("\"") + key + "\" is not an integer");
}

// Strict 8-4-4-4-12 only: the attempt id becomes a folder name.
Uuid asUuid(const json& value, const char* key) {
    auto parsed = Uuid::parse(asString(value, key));
    if (!parsed) throw Malformed(std::string("\"") + key + "\" is not a UUID");
    return *parsed;
}

SystemTime asDate(const json& value, const char* key) {
    auto parsed = dates::parseISO8601(asString(value, key));
    if (!parsed) throw Malformed(std::string("\"") + key + "\" is not a date");
    return *parsed;
}

template <class E>
E asRaw(const json& value, const char* key) {
    auto parsed = fromRawValue<E>(asString(value, key));
    if (!parsed) throw Malformed(std::string("\"") + key + "\" holds an unknown value");
    return *parsed;
}

std::optional<std::string> optionalString(const json& object, const char* key) {
    if (const json* value = optionalMember(object, key)) return asString(*value, key);
    return std::nullopt;
}

std::optional<std::int64_t> optionalInteger(const json& object, const char* key) {
    if (const json* value = optionalMember(object, key)) return asInteger(*value, key);
    return std::nullopt;
}

std::optional<SystemTime> optionalDate(const json& object, const char* key) {
    if (const json* value = optionalMember(object, key)) return asDate(*value, key);
    return std::nullopt;
}

MeetingStem decodeStem(const json& value) {
    const json& object = asObject(value, "stem");
    return MeetingStem{
        asRaw<MeetingAudioSource>(requiredMember(object, "source"), "source"),
        asString(requiredMember(object, "fileName"), "fileName"),
        asInteger(requiredMember(object, "sampleRate"), "sampleRate"),
        asInteger(requiredMember(object, "channels"), "channels"),
        asInteger(requiredMember(object, "byteCount"), "byteCount"),
        asString(requiredMember(object, "sha256"), "sha256"),
    };
}

MeetingProcessingAttempt decodeAttempt(const json& value) {
    const json& object = asObject(value, "\"processing\"");
    MeetingProcessingAttempt attempt;
    attempt.id = asUuid(requiredMember(object, "id"), "id");
    attempt.phase = asRaw<MeetingProcessingPhase>(requiredMember(object, "phase"), "phase");
    attempt.cloudJobID = optionalString(object, "cloudJobID");
    attempt.resultHash = optionalString(object, "resultHash");
    attempt.publishedGeneration = optionalInteger(object, "publishedGeneration");
    attempt.error = optionalString(object, "error");
    attempt.retryAfter = optionalDate(object, "retryAfter");
    return attempt;
}

// A flat array of pairs: source raw value, count, source raw value, count...
std::map<MeetingAudioSource, std::int64_t> decodeDiscontinuities(const json* value) {
    std::map<MeetingAudioSource, std::int64_t> counts;
    if (!value) return counts;
    if (!value->is_array()) throw Malformed("\"captureDiscontinuities\" is not an array");
    if (value->size() % 2 != 0) throw Malformed("\"captureDiscontinuities\" has an odd number of elements");
    for (std::size_t i = 0; i < value->size(); i += 2) {
        auto source = asRaw<MeetingAudioSource>((*value)[i], "captureDiscontinuities");
        counts[source] = asInteger((*value)[i + 1], "captureDiscontinuities");
    }
    return counts;
}

MeetingManifest decodeManifest(const json& root) {
    const json& object = asObject(root, "meeting.json");
    Uuid id = asUuid(requiredMember(object, "id"), "id");

    MeetingCaptureSelection selection;
    if (const json* value = optionalMember(object, "captureSelection")) {
        selection = asRaw<MeetingCaptureSelection>(*value, "captureSelection");
    } else {
        // Files from before the capture selection named the job mode instead.
        selection = captureSelection(asRaw<MeetingMode>(requiredMember(object, "mode"), "mode"));
    }
    SystemTime startedAt = asDate(requiredMember(object, "startedAt"), "startedAt");
    auto endedAt = optionalDate(object, "endedAt");
    auto durationMilliseconds = optionalInteger(object, "durationMilliseconds");

    std::vector<MeetingStem> stems;
    if (const json* value = optionalMember(object, "stems")) {
        if (!value->is_array()) throw Malformed("\"stems\" is not an array");
        for (const auto& stem : *value) stems.push_back(decodeStem(stem));
    }
    std::optional<MeetingProcessingAttempt> processing;
    if (const json* value = optionalMember(object, "processing")) processing = decodeAttempt(*value);
    auto activeGeneration = optionalInteger(object, "activeGeneration");
    auto discontinuities = decodeDiscontinuities(optionalMember(object, "captureDiscontinuities"));

    bool legacy = false;
    if (const json* value = optionalMember(object, "legacyWithoutRecording")) {
        if (!value->is_boolean()) throw Malformed("\"legacyWithoutRecording\" is not a Boolean");
        legacy = value->get<bool>();
    }
    return MeetingManifest(id, selection, startedAt, endedAt, durationMilliseconds, std::move(stems),
                           std::move(processing), activeGeneration, std::move(discontinuities), legacy);
}

}  // namespace

MeetingManifest::MeetingManifest(Uuid id, MeetingCaptureSelection captureSelection, SystemTime startedAt,
                                 std::optional<SystemTime> endedAt, std::optional<std::int64_t> durationMilliseconds,
                                 std::vector<MeetingStem> stems, std::optional<MeetingProcessingAttempt> processing,
                                 std::optional<std::int64_t> activeGeneration,
                                 std::map<MeetingAudioSource, std::int64_t> captureDiscontinuities,
                                 bool legacyWithoutRecording)
    : endedAt(endedAt),
      durationMilliseconds(durationMilliseconds),
      stems(std::move(stems)),
      processing(std::move(processing)),
      activeGeneration(activeGeneration),
      captureDiscontinuities(std::move(captureDiscontinuities)),
      legacyWithoutRecording(legacyWithoutRecording),
      id_(id),
      captureSelection_(captureSelection),
      startedAt_(startedAt) {}

std::optional<MeetingStem> MeetingManifest::stem(MeetingAudioSource source) const {
    for (const auto& stem : stems) {
        if (stem.source == source) return stem;
    }
    return std::nullopt;
}

std::string MeetingManifest::encode() const {
    // Members are inserted in sorted key order, which is the order of the file.
    ordered_json root = ordered_json::object();
    if (activeGeneration) root["activeGeneration"] = *activeGeneration;
    ordered_json discontinuities = ordered_json::array();
    for (const auto& [source, count] : captureDiscontinuities) {
        discontinuities.push_back(std::string(rawValue(source)));
        discontinuities.push_back(count);
    }
    root["captureDiscontinuities"] = std::move(discontinuities);
    root["captureSelection"] = std::string(rawValue(captureSelection_));
    if (durationMilliseconds) root["durationMilliseconds"] = *durationMilliseconds;
    if (endedAt) root["endedAt"] = dates::iso8601(*endedAt);
    root["id"] = id_.upper();
    root["legacyWithoutRecording"] = legacyWithoutRecording;
    if (processing) {
        ordered_json attempt = ordered_json::object();
        if (processing->cloudJobID) attempt["cloudJobID"] = *processing->cloudJobID;
        if (processing->error) attempt["error"] = *processing->error;
        attempt["id"] = processing->id.upper();
        attempt["phase"] = std::string(rawValue(processing->phase));
        if (processing->publishedGeneration) attempt["publishedGeneration"] = *processing->publishedGeneration;
        if (processing->resultHash) attempt["resultHash"] = *processing->resultHash;
        if (processing->retryAfter) attempt["retryAfter"] = dates::iso8601(*processing->retryAfter);
        root["processing"] = std::move(attempt);
    }
    root["startedAt"] = dates::iso8601(startedAt_);
    ordered_json stemArray = ordered_json::array();
    for (const auto& stem : stems) {
        ordered_json object = ordered_json::object();
        object["byteCount"] = stem.byteCount;
        object["channels"] = stem.channels;
        object["fileName"] = stem.fileName;
        object["sampleRate"] = stem.sampleRate;
        object["sha256"] = stem.sha256;
        object["source"] = std::string(rawValue(stem.source));
        stemArray.push_back(std::move(object));
    }
    root["stems"] = std::move(stemArray);
    root["version"] = currentVersion;
    // Text that is not UTF-8 (an error message, say) must not make encoding fail.
    return root.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

Result<MeetingManifest> MeetingManifest::decode(std::string_view text) {
    try {
        json root = json::parse(text, [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxDepth) throw Malformed("nested too deeply");
            return true;
        });
        return decodeManifest(root);
    } catch (const std::exception& failure) {
        return Error{"meeting", 1, std::string("会议记录文件无法读取：") + failure.what()};
    }
}

}  // namespace sivo
