// The transcript made from a cloud job's result: which parts of the service's
// JSON become segments, their times and speakers, and what counts as nothing.
#include <gtest/gtest.h>

#include "shell/meeting/MeetingProcessingQueue.h"

namespace sivo {
namespace {

using Segment = MeetingTranscriptSegment;
constexpr auto microphone = MeetingAudioSource::microphone;
constexpr auto systemAudio = MeetingAudioSource::systemAudio;

MeetingManifest manifestLasting(std::optional<std::int64_t> milliseconds) {
    return MeetingManifest(Uuid::random(), MeetingCaptureSelection::microphoneAndSystemAudio, SystemTime{},
                           SystemTime{}, milliseconds, {}, std::nullopt, std::nullopt, {}, false);
}

MeetingJobClient::JobResult resultOf(std::vector<std::pair<MeetingAudioSource, std::string>> tracks) {
    MeetingJobClient::JobResult result{"mj-1", "hash", {}};
    for (const auto& [source, json] : tracks) {
        auto value = JSONValue::parse(json);
        EXPECT_TRUE(value.ok()) << json;
        result.tracks.push_back({source, value.ok() ? *value : JSONValue()});
    }
    return result;
}

std::string sentences(const std::string& list) { return R"({"transcripts":[{"sentences":[)" + list + "]}]}"; }

TEST(MeetingTranscriptAssembly, SentenceFields) {
    struct Case {
        const char* name;
        std::string sentence;
        std::optional<Segment> expected;
    };
    const std::vector<Case> cases{
        {"start without end", R"({"text":"a","begin_time":1500.9})",
         Segment(microphone, std::nullopt, 1500, 1500, "a")},
        {"negative start", R"({"text":"a","begin_time":-20,"end_time":300})", Segment(microphone, {}, 0, 300, "a")},
        {"end before start", R"({"text":"a","begin_time":900,"end_time":400})", Segment(microphone, {}, 900, 900, "a")},
        {"no times", R"({"text":"a"})", Segment(microphone, {}, 0, 0, "a")},
        {"speaker as text", R"({"text":"a","speaker_id":"2"})", Segment(microphone, {}, 0, 0, "a")},
        {"whole speaker", R"({"text":"a","speaker_id":2.0})", Segment(microphone, 2, 0, 0, "a")},
        {"fractional speaker", R"({"text":"a","speaker_id":1.7})", Segment(microphone, 1, 0, 0, "a")},
        // Beyond 64 bits a number is as good as missing.
        {"huge speaker", R"({"text":"a","speaker_id":1e19})", Segment(microphone, {}, 0, 0, "a")},
        {"huge end", R"({"text":"a","begin_time":700,"end_time":9.3e18})", Segment(microphone, {}, 700, 700, "a")},
        {"huge start", R"({"text":"a","begin_time":-9.3e18,"end_time":50})", Segment(microphone, {}, 0, 50, "a")},
        {"white space collapsed", R"({"text":"  两个\n 词  "})", Segment(microphone, {}, 0, 0, "两个 词")},
        {"text that is not a string", R"({"text":5,"begin_time":1})", std::nullopt},
        {"white space alone", R"({"text":" \n\t "})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A second, plain sentence keeps the result from being empty.
        auto made = MeetingProcessingQueue::transcript(
            resultOf({{microphone, sentences(c.sentence + R"(,{"text":"end","begin_time":99999})")}}),
            manifestLasting(90000));
        ASSERT_TRUE(made.ok()) << made.error().message;
        const auto& segments = made->segments();
        ASSERT_EQ(segments.size(), c.expected ? 2u : 1u);
        if (c.expected) {
            EXPECT_EQ(segments[0], *c.expected);
        }
        EXPECT_EQ(segments.back().text(), "end");
    }
}

TEST(MeetingTranscriptAssembly, ItemsAndTracks) {
    auto made = MeetingProcessingQueue::transcript(
        resultOf({
            // An item without sentences stands for the whole meeting.
            {microphone, R"({"transcripts":[{"sentences":[],"text":"整段"},)"
                         // Sentences without text yield nothing, not even the item's text.
                         R"({"sentences":[{"begin_time":5},7],"text":"不用"},)"
                         R"("not an item",{},)"
                         R"({"sentences":[{"text":"第一句","begin_time":1000,"end_time":2000,"speaker_id":0}]}]})"},
            {systemAudio, R"({"transcripts":{"text":"not an array"}})"},
            {systemAudio, R"([{"transcripts":[{"text":"not an object"}]}])"},
            {systemAudio, R"({"transcripts":[{"sentences":"none","text":"远端"}]})"},
        }),
        manifestLasting(90000));
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_EQ(made->segments(), (std::vector<Segment>{Segment(microphone, {}, 0, 90000, "整段"),
                                                      Segment(microphone, 0, 1000, 2000, "第一句"),
                                                      Segment(systemAudio, {}, 0, 90000, "远端")}));

    for (std::optional<std::int64_t> duration : {std::optional<std::int64_t>(), std::optional<std::int64_t>(-5)}) {
        auto whole = MeetingProcessingQueue::transcript(
            resultOf({{microphone, R"({"transcripts":[{"text":"整段"}]})"}}), manifestLasting(duration));
        ASSERT_TRUE(whole.ok());
        EXPECT_EQ(whole->segments().at(0).endMilliseconds(), 0);
    }
}

TEST(MeetingTranscriptAssembly, NothingUsableIsAFinalFailure) {
    for (const auto& tracks : std::vector<std::vector<std::pair<MeetingAudioSource, std::string>>>{
             {},
             {{microphone, "null"}, {systemAudio, "{}"}},
             {{microphone, R"({"transcripts":[{"text":"  "}]})"}, {systemAudio, sentences(R"({"text":"\n"})")}},
         }) {
        auto made = MeetingProcessingQueue::transcript(resultOf(tracks), manifestLasting(1000));
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(MeetingJobError::from(made.error()), (MeetingJobError{422, "录音中没有识别到可用语音"}));
    }
}

}  // namespace
}  // namespace sivo
