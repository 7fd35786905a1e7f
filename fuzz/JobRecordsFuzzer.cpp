// The meeting job records: replies from the gateway (jobs, upload grants,
// results, acknowledgements) and the bodies sent to it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "cloud/MeetingJobRecords.h"
#include "platform/base/Text.h"

namespace MeetingJobRecords = sivo::MeetingJobRecords;
using sivo::fuzz::shown;

namespace {

template <class T>
void checkRefusal(const sivo::Result<T>& decoded, std::string_view bytes) {
    if (!decoded) FUZZ_CHECK(!decoded.error().message.empty(), "a refusal must say why: " + shown(bytes));
}

void checkReply(std::uint8_t kind, std::string_view bytes) {
    switch (kind % 4) {
        case 0: {
            auto job = MeetingJobRecords::decode<MeetingJobRecords::Job>(bytes);
            checkRefusal(job, bytes);
            if (!job) return;
            auto state = MeetingJobRecords::stateFromRawValue(MeetingJobRecords::rawValue(job->state));
            FUZZ_CHECK(state == job->state, "state does not read back: " + shown(bytes));
            return;
        }
        case 1: {
            auto grant = MeetingJobRecords::decode<MeetingJobRecords::UploadAuthorization>(bytes);
            checkRefusal(grant, bytes);
            // The upload goes wherever the grant says, so its address must be a clean URL.
            if (grant) FUZZ_CHECK(MeetingJobRecords::isValidURL(grant->url), "grant with a bad url: " + shown(bytes));
            return;
        }
        case 2: {
            auto result = MeetingJobRecords::decode<MeetingJobRecords::JobResult>(bytes);
            checkRefusal(result, bytes);
            if (!result) return;
            // Each track's untyped result survives being written and read again.
            for (const auto& track : result->tracks) {
                auto text = track.result.encoded();
                FUZZ_CHECK(text.ok(), "a decoded result does not encode: " + shown(bytes));
                auto again = sivo::JSONValue::parse(*text);
                FUZZ_CHECK(again.ok() && *again == track.result, "a track result changed: " + shown(bytes));
            }
            return;
        }
        default: checkRefusal(MeetingJobRecords::decode<MeetingJobRecords::Acknowledgement>(bytes), bytes); return;
    }
}

// Only printable ASCII and a scheme get through.
void checkURL(std::string_view text) {
    if (!MeetingJobRecords::isValidURL(text)) return;
    for (unsigned char c : text) FUZZ_CHECK(c > 0x20 && c < 0x7f, "url with a raw byte: " + shown(text));
    FUZZ_CHECK(text.find(':') != std::string_view::npos, "url without a scheme: " + shown(text));
}

// A track declaration is sent when it can be, and says what it was given.
void checkDeclaration(FuzzedDataProvider& provider) {
    MeetingJobRecords::TrackDeclaration track;
    track.source =
        provider.ConsumeBool() ? sivo::MeetingAudioSource::microphone : sivo::MeetingAudioSource::systemAudio;
    track.contentType = provider.ConsumeRandomLengthString(32);
    track.contentLength = provider.ConsumeIntegral<std::int64_t>();
    track.sha256 = provider.ConsumeRandomLengthString(80);
    track.declaredDurationSeconds = provider.ConsumeFloatingPoint<double>();
    track.transcribe = provider.ConsumeBool();
    auto text = MeetingJobRecords::encode(track);
    const bool sendable = std::isfinite(track.declaredDurationSeconds) && sivo::text::isValidUtf8(track.contentType) &&
                          sivo::text::isValidUtf8(track.sha256);
    FUZZ_CHECK(text.ok() == sendable, "encode accepted or refused the wrong declaration");
    if (!text) return;
    auto json = nlohmann::json::parse(*text, nullptr, false);
    FUZZ_CHECK(json.is_object(), "not a JSON object: " + shown(*text));
    FUZZ_CHECK(json["content_type"] == track.contentType && json["sha256"] == track.sha256 &&
                   json["content_length"] == track.contentLength && json["transcribe"] == track.transcribe &&
                   json["declared_duration_seconds"].get<double>() == track.declaredDurationSeconds,
               "the body says something else: " + shown(*text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] < 0xc0) {
        checkReply(data[0], rest);
    } else if (data[0] < 0xe0) {
        checkURL(rest);
    } else {
        FuzzedDataProvider provider(data + 1, size - 1);
        checkDeclaration(provider);
    }
    return 0;
}
