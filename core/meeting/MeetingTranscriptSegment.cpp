#include "core/meeting/MeetingTranscriptSegment.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

namespace sivo {
namespace {

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) throw std::invalid_argument("not an object");
    auto found = object.find(key);
    if (found == object.end()) throw std::invalid_argument(std::string("missing ") + key);
    return *found;
}

std::int64_t integer(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw std::out_of_range("integer out of range");
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    throw std::invalid_argument("not an integer");
}

}  // namespace

MeetingTranscriptSegment::MeetingTranscriptSegment(MeetingAudioSource source, std::optional<std::int64_t> speakerID,
                                                   std::int64_t startMilliseconds, std::int64_t endMilliseconds,
                                                   std::string text)
    : source_(source),
      speakerID_(speakerID),
      startMilliseconds_(std::max<std::int64_t>(startMilliseconds, 0)),
      // Measured from the start kept, so a segment never ends before it starts.
      endMilliseconds_(std::max(startMilliseconds_, endMilliseconds)),
      text_(std::move(text)) {}

MeetingTranscriptSegment MeetingTranscriptSegment::unnormalised(MeetingAudioSource source,
                                                                std::optional<std::int64_t> speakerID,
                                                                std::int64_t startMilliseconds,
                                                                std::int64_t endMilliseconds, std::string text) {
    MeetingTranscriptSegment segment;
    segment.source_ = source;
    segment.speakerID_ = speakerID;
    segment.startMilliseconds_ = startMilliseconds;
    segment.endMilliseconds_ = endMilliseconds;
    segment.text_ = std::move(text);
    return segment;
}

void to_json(nlohmann::json& json, const MeetingSpeaker& speaker) {
    json = nlohmann::json::object();
    json["source"] = std::string(rawValue(speaker.source));
    json["diarizationID"] = speaker.diarizationID;
}

void from_json(const nlohmann::json& json, MeetingSpeaker& speaker) {
    MeetingAudioSource source;
    from_json(member(json, "source"), source);
    speaker = MeetingSpeaker{source, integer(member(json, "diarizationID"))};
}

void to_json(nlohmann::json& json, const MeetingTranscriptSegment& segment) {
    json = nlohmann::json::object();
    json["source"] = std::string(rawValue(segment.source()));
    if (segment.speakerID()) json["speakerID"] = *segment.speakerID();
    json["startMilliseconds"] = segment.startMilliseconds();
    json["endMilliseconds"] = segment.endMilliseconds();
    json["text"] = segment.text();
}

MeetingTranscriptSegment segmentFromJson(const nlohmann::json& json) {
    MeetingAudioSource source;
    from_json(member(json, "source"), source);
    std::optional<std::int64_t> speakerID;
    if (auto found = json.find("speakerID"); found != json.end() && !found->is_null()) speakerID = integer(*found);
    const auto& text = member(json, "text");
    if (!text.is_string()) throw std::invalid_argument("text is not a string");
    return MeetingTranscriptSegment::unnormalised(source, speakerID, integer(member(json, "startMilliseconds")),
                                                  integer(member(json, "endMilliseconds")), text.get<std::string>());
}

}  // namespace sivo

std::size_t std::hash<sivo::MeetingSpeaker>::operator()(const sivo::MeetingSpeaker& speaker) const noexcept {
    std::size_t seed = std::hash<std::string_view>{}(sivo::rawValue(speaker.source));
    seed ^= std::hash<std::int64_t>{}(speaker.diarizationID) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
