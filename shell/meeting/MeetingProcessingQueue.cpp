#include "shell/meeting/MeetingProcessingQueue.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/base/MainLoop.h"

namespace sivo {
namespace {

// The whole part of a finite number that fits 64 bits. The service's numbers are
// untyped JSON: anything larger is as unusable as a missing one.
std::optional<std::int64_t> wholeNumber(const JSONValue* value) {
    if (!value) return std::nullopt;
    const double* number = value->number();
    if (!number || !std::isfinite(*number)) return std::nullopt;
    const double whole = std::trunc(*number);
    // 2^63 is exact as a double; every double below it converts.
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

bool isNonEmptyObject(const JSONValue& value) { return value.object() && !value.object()->empty(); }

const std::string* textOf(const JSONValue& value) {
    const JSONValue* text = value.member("text");
    return text ? text->string() : nullptr;
}

}  // namespace

void MeetingProcessingQueue::deleteMeeting(const std::filesystem::path& folder,
                                           std::function<void(Result<void>)> completion) {
    (void)folder;
    MainLoop::main().post([completion = std::move(completion)] {
        if (completion) completion(Error{"meeting", 0, "会议处理队列不可用"});
    });
}

Result<MeetingTranscript> MeetingProcessingQueue::transcript(const MeetingJobClient::JobResult& result,
                                                             const MeetingManifest& manifest) {
    MeetingTranscript transcript(manifest.captureSelection(), manifest.startedAt());
    const std::int64_t wholeMeeting =
        manifest.durationMilliseconds && *manifest.durationMilliseconds >= 0 ? *manifest.durationMilliseconds : 0;
    for (const auto& track : result.tracks) {
        if (!isNonEmptyObject(track.result)) continue;
        const JSONValue* items = track.result.member("transcripts");
        if (!items || !items->array()) continue;
        for (const JSONValue& item : *items->array()) {
            if (!isNonEmptyObject(item)) continue;
            const JSONValue* sentences = item.member("sentences");
            if (sentences && sentences->array() && !sentences->array()->empty()) {
                for (const JSONValue& sentence : *sentences->array()) {
                    if (!isNonEmptyObject(sentence)) continue;
                    const std::string* text = textOf(sentence);
                    if (!text) continue;
                    const auto begin = wholeNumber(sentence.member("begin_time"));
                    const std::int64_t start = begin.value_or(0);
                    const std::int64_t end = wholeNumber(sentence.member("end_time")).value_or(start);
                    const std::int64_t from = std::max<std::int64_t>(start, 0);
                    transcript.append(MeetingTranscriptSegment(track.source, wholeNumber(sentence.member("speaker_id")),
                                                               from, std::max(from, end), *text));
                }
            } else if (const std::string* text = textOf(item)) {
                transcript.append(MeetingTranscriptSegment(track.source, std::nullopt, 0, wholeMeeting, *text));
            }
        }
    }
    if (transcript.isEmpty()) return MeetingJobError{422, "录音中没有识别到可用语音"}.toError();
    return transcript;
}

}  // namespace sivo
