#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "core/meeting/MeetingEnumerations.h"
#include "core/meeting/MeetingTranscriptSegment.h"

namespace sivo {
namespace {

using nlohmann::json;

template <class E>
void expectRawValuesRoundTrip(std::initializer_list<const char*> raws) {
    auto cases = allCases<E>();
    ASSERT_EQ(cases.size(), raws.size());
    std::size_t i = 0;
    for (const char* raw : raws) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(rawValue(cases[i]), raw) << "cases keep their listed order";
        EXPECT_EQ(fromRawValue<E>(raw), cases[i]);
        std::string upper = raw;
        upper[0] = static_cast<char>(std::toupper(upper[0]));
        EXPECT_FALSE(fromRawValue<E>(upper));
        EXPECT_FALSE(fromRawValue<E>(std::string(raw) + " "));
        EXPECT_EQ(json(cases[i]), json(raw));
        EXPECT_EQ(json(raw).get<E>(), cases[i]);
        ++i;
    }
    EXPECT_FALSE(fromRawValue<E>(""));
    EXPECT_THROW(json("nothing").get<E>(), std::exception);
    EXPECT_THROW(json(1).get<E>(), std::exception);
}

TEST(MeetingEnumerationsTest, RawValuesAreExactAndInOrder) {
    expectRawValuesRoundTrip<MeetingMode>({"onsite", "online"});
    expectRawValuesRoundTrip<MeetingCaptureSelection>({"microphone", "microphoneAndSystemAudio"});
    expectRawValuesRoundTrip<MeetingAudioSource>({"microphone", "systemAudio"});
    expectRawValuesRoundTrip<MeetingProcessingPhase>(
        {"preparingAudio", "waitingForLogin", "creatingJob", "uploading", "transcribing", "mergingTranscript",
         "summarizing", "publishing", "completed", "waitingForCredit", "failedRetryable", "failedTerminal"});
    EXPECT_EQ(static_cast<int>(*fromRawValue<MeetingProcessingPhase>("waitingForCredit")), 9);
    EXPECT_FALSE(fromRawValue<MeetingProcessingPhase>("WaitingForCredit"));
    EXPECT_FALSE(fromRawValue<MeetingCaptureSelection>("microphone_and_system_audio"));
}

TEST(MeetingEnumerationsTest, CaptureSelectionMappings) {
    using enum MeetingCaptureSelection;
    EXPECT_EQ(captureSelection(MeetingMode::online), microphoneAndSystemAudio);
    EXPECT_EQ(captureSelection(MeetingMode::onsite), microphone);
    EXPECT_EQ(rawValue(cloudMode(microphoneAndSystemAudio)), "online");
    EXPECT_EQ(rawValue(cloudMode(microphone)), "onsite");
    EXPECT_EQ(title(microphone), "麦克风");
    EXPECT_EQ(title(microphoneAndSystemAudio), "麦克风 + 电脑声音");
    EXPECT_EQ(sources(microphone), std::vector{MeetingAudioSource::microphone});
    EXPECT_EQ(sources(microphoneAndSystemAudio),
              (std::vector{MeetingAudioSource::microphone, MeetingAudioSource::systemAudio}));
    EXPECT_EQ(permanentFileName(MeetingAudioSource::microphone), "麦克风.m4a");
    EXPECT_EQ(permanentFileName(MeetingAudioSource::systemAudio), "电脑声音.m4a");
}

TEST(MeetingEnumerationsTest, PhaseClassification) {
    using enum MeetingProcessingPhase;
    for (auto phase : allCases<MeetingProcessingPhase>()) {
        SCOPED_TRACE(rawValue(phase));
        bool failed = phase == failedRetryable || phase == failedTerminal;
        EXPECT_EQ(isFailed(phase), failed);
        EXPECT_EQ(isResumable(phase), phase != completed && phase != failedTerminal);
        EXPECT_EQ(isStillProcessing(phase), phase != completed && !failed);
    }
    EXPECT_FALSE(isStillProcessing(std::nullopt));
}

TEST(MeetingTranscriptSegmentTest, CreationNormalisesTimes) {
    struct Case {
        std::int64_t start, end, expectedStart, expectedEnd;
    };
    const Case cases[] = {
        {-5, 100, 0, 100}, {300, 200, 300, 300}, {-5, -10, 0, 0},  // never ends before the start it keeps
        {-5, -1, 0, 0},    {10, 20, 10, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.start << ", " << c.end);
        MeetingTranscriptSegment segment(MeetingAudioSource::systemAudio, 4, c.start, c.end, " 文字 ");
        EXPECT_EQ(segment.startMilliseconds(), c.expectedStart);
        EXPECT_EQ(segment.endMilliseconds(), c.expectedEnd);
        EXPECT_EQ(segment.source(), MeetingAudioSource::systemAudio);
        EXPECT_EQ(segment.speakerID(), 4);
        EXPECT_EQ(segment.text(), " 文字 ");
    }
}

TEST(MeetingTranscriptSegmentTest, JsonForm) {
    MeetingTranscriptSegment segment(MeetingAudioSource::microphone, std::nullopt, 10, 20, "好");
    json encoded = segment;
    EXPECT_EQ(encoded,
              json::parse(R"({"source":"microphone","startMilliseconds":10,"endMilliseconds":20,"text":"好"})"));
    EXPECT_EQ(segmentFromJson(encoded), segment);

    // Reading keeps the times as written.
    auto read = segmentFromJson(json::parse(
        R"({"source":"systemAudio","speakerID":null,"startMilliseconds":-5,"endMilliseconds":-9,"text":"x"})"));
    EXPECT_EQ(read.startMilliseconds(), -5);
    EXPECT_EQ(read.endMilliseconds(), -9);
    EXPECT_FALSE(read.speakerID());
    EXPECT_EQ(segmentFromJson(
                  json::parse(
                      R"({"source":"systemAudio","speakerID":3,"startMilliseconds":0,"endMilliseconds":1,"text":"x"})"))
                  .speakerID(),
              3);

    const char* malformed[] = {
        R"({"source":"microphone","startMilliseconds":0,"endMilliseconds":1})",
        R"({"source":"Microphone","startMilliseconds":0,"endMilliseconds":1,"text":"x"})",
        R"({"source":"microphone","startMilliseconds":0.5,"endMilliseconds":1,"text":"x"})",
        R"({"source":"microphone","speakerID":"1","startMilliseconds":0,"endMilliseconds":1,"text":"x"})",
        R"({"source":"microphone","startMilliseconds":0,"endMilliseconds":18446744073709551615,"text":"x"})",
        R"([])",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        EXPECT_THROW(segmentFromJson(json::parse(text)), std::exception);
    }
}

TEST(MeetingSpeakerTest, EqualityHashAndJson) {
    MeetingSpeaker a{MeetingAudioSource::microphone, 1};
    MeetingSpeaker b{MeetingAudioSource::systemAudio, 1};
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (MeetingSpeaker{MeetingAudioSource::microphone, 1}));
    std::unordered_set<MeetingSpeaker> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);

    json encoded = b;
    EXPECT_EQ(encoded, json::parse(R"({"source":"systemAudio","diarizationID":1})"));
    EXPECT_EQ(encoded.get<MeetingSpeaker>(), b);
    EXPECT_THROW(json::parse(R"({"source":"systemAudio"})").get<MeetingSpeaker>(), std::exception);
}

}  // namespace
}  // namespace sivo
