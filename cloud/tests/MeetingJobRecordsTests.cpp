#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud/JSONValue.h"
#include "cloud/MeetingJobClient.h"
#include "cloud/MeetingJobRecords.h"

namespace sivo {
namespace {

using nlohmann::json;
namespace Records = MeetingJobRecords;

std::string nested(int depth, std::string_view inner = "1") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// ---------------------------------------------------------------------------
// JSONValue

TEST(JSONValue, DecodesEachKindByTheFirstMatchingCase) {
    struct Case {
        const char* json;
        JSONValue expected;
    };
    const Case cases[] = {
        {"{}", JSONValue(JSONValue::Object{})},
        {"[]", JSONValue(JSONValue::Array{})},
        {"true", JSONValue(true)},
        {"false", JSONValue(false)},
        {"1", JSONValue(1.0)},
        {"-0.25", JSONValue(-0.25)},
        {"1.5e3", JSONValue(1500.0)},
        {"\"1\"", JSONValue("1")},
        {"null", JSONValue()},
        {R"({"a":[1,"x",null,{"b":false}]})",
         JSONValue(JSONValue::Object{
             {"a", JSONValue(JSONValue::Array{JSONValue(1.0), JSONValue("x"), JSONValue(),
                                              JSONValue(JSONValue::Object{{"b", JSONValue(false)}})})}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto value = JSONValue::parse(c.json);
        ASSERT_TRUE(value.ok()) << value.error().message;
        EXPECT_EQ(*value, c.expected);
        EXPECT_EQ(value->kind(), c.expected.kind());
    }
    // A number never becomes a flag, nor a flag a number.
    EXPECT_EQ(JSONValue::parse("1")->boolean(), nullptr);
    EXPECT_EQ(JSONValue::parse("true")->number(), nullptr);
    // Integers past 2^53 keep only a double's precision.
    EXPECT_EQ(*JSONValue::parse("18446744073709551615")->number(), 18446744073709551615.0);
}

TEST(JSONValue, EqualityIgnoresMemberOrderButNotElementOrderOrKind) {
    auto a = JSONValue::parse(R"({"speaker":1,"words":[{"t":"a","end":2},{"t":"b"}],"ok":true})");
    auto b = JSONValue::parse(R"({"ok":true,"words":[{"end":2.0,"t":"a"},{"t":"b"}],"speaker":1.0})");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, *b);

    struct Pair {
        const char* left;
        const char* right;
    };
    const Pair different[] = {
        {"[1,2]", "[2,1]"},
        {"1", "\"1\""},
        {"true", "1"},
        {"null", "{}"},
        {"null", "false"},
        {"[]", "{}"},
        {R"({"a":1})", R"({"a":1,"b":null})"},
        {R"({"a":1})", R"({"b":1})"},
        {"\"a\"", "\"A\""},
        {"0.1", "0.2"},
    };
    for (const auto& pair : different) {
        SCOPED_TRACE(std::string(pair.left) + " vs " + pair.right);
        EXPECT_NE(*JSONValue::parse(pair.left), *JSONValue::parse(pair.right));
    }
}

TEST(JSONValue, NestingIsCapped) {
    EXPECT_TRUE(JSONValue::parse(nested(JSONValue::maxDepth)).ok());
    auto deep = JSONValue::parse(nested(JSONValue::maxDepth + 1));
    EXPECT_FALSE(deep.ok());
    // Far deeper input is refused before it is parsed at all.
    EXPECT_FALSE(JSONValue::parse(nested(100000)).ok());

    // Already parsed JSON is held to the same cap.
    json value = 1;
    for (int i = 0; i < JSONValue::maxDepth + 1; ++i) value = json::array({value});
    auto decoded = JSONValue::fromJSON(value);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message, "JSON 嵌套过深");
    json object = json::object();
    for (int i = 0; i < JSONValue::maxDepth + 1; ++i) object = json{{"k", object}};
    EXPECT_FALSE(JSONValue::fromJSON(object).ok());
}

TEST(JSONValue, EncodesBackToTheSameValue) {
    const char* text = R"({"a":[1,2.5,"中文",null,true],"b":{"c":{}},"d":""})";
    auto value = JSONValue::parse(text);
    ASSERT_TRUE(value.ok());
    auto encoded = value->encoded();
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(json::parse(*encoded), json::parse(text));
    EXPECT_EQ(*JSONValue::parse(*encoded), *value);
    EXPECT_EQ(JSONValue().encoded().value(), "null");
    EXPECT_FALSE(JSONValue(std::string("\xff")).encoded().ok());
    // JSON cannot carry these.
    EXPECT_FALSE(JSONValue::fromJSON(json(std::numeric_limits<double>::infinity())).ok());
}

// ---------------------------------------------------------------------------
// Records sent

TEST(MeetingJobRecords, CreateBodyWritesEveryFieldInOrderWithUpperCaseUUIDs) {
    auto meeting = Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    auto attempt = Uuid::parse("FFFFFFFF-0000-4000-8000-ABCDEFabcdef");
    ASSERT_TRUE(meeting && attempt);
    Records::CreateBody body{*meeting,
                             *attempt,
                             MeetingMode::online,
                             {{MeetingAudioSource::microphone, "audio/mp4", 1234, std::string(64, 'a'), 61.5, true},
                              {MeetingAudioSource::systemAudio, "audio/mp4", 0, std::string(64, 'b'), 0, false}}};
    auto encoded = Records::encode(body);
    ASSERT_TRUE(encoded.ok()) << encoded.error().message;
    EXPECT_EQ(*encoded, R"({"client_meeting_id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",)"
                        R"("attempt_id":"FFFFFFFF-0000-4000-8000-ABCDEFABCDEF","mode":"online","tracks":[)"
                        R"({"source":"microphone","content_type":"audio/mp4","content_length":1234,"sha256":")" +
                            std::string(64, 'a') +
                            R"(","declared_duration_seconds":61.5,"transcribe":true},)"
                            R"({"source":"systemAudio","content_type":"audio/mp4","content_length":0,"sha256":")" +
                            std::string(64, 'b') + R"(","declared_duration_seconds":0.0,"transcribe":false}]})");

    EXPECT_EQ(Records::encode(Records::EmptyBody{}).value(), "{}");
    EXPECT_EQ(Records::encode(Records::AckBody{"h-1"}).value(), R"({"result_hash":"h-1"})");
}

TEST(MeetingJobRecords, BodiesThatCannotBeWrittenAsJSONFail) {
    Records::TrackDeclaration track{MeetingAudioSource::microphone, "audio/mp4", 1, "x", 1, true};
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        track.declaredDurationSeconds = bad;
        EXPECT_FALSE(Records::encode(track).ok());
        EXPECT_FALSE(
            Records::encode(Records::CreateBody{Uuid::random(), Uuid::random(), MeetingMode::onsite, {track}}).ok());
    }
    EXPECT_FALSE(Records::encode(Records::AckBody{"\xc3"}).ok());
}

// ---------------------------------------------------------------------------
// Records received

json jobReply() {
    return json{
        {"id", "mj-000001"},
        {"mode", "onsite"},
        {"state", "transcribing"},
        {"result_hash", "abc"},
        {"error_code", "E1"},
        {"retryable", true},
        {"expires_at", 1767225600},
        {"tracks", json::array({{{"source", "microphone"}, {"state", "transcribing"}, {"actual_audio_seconds", 12.5}},
                                {{"source", "systemAudio"}, {"state", "whatever the gateway says"}}})},
        {"unknown_key", {{"nested", true}}}};
}

TEST(MeetingJobRecords, JobDecodesItsFieldsAndIgnoresUnknownKeys) {
    auto job = Records::decode<Records::Job>(jobReply().dump());
    ASSERT_TRUE(job.ok()) << job.error().message;
    EXPECT_EQ(job->id, "mj-000001");
    EXPECT_EQ(job->mode, MeetingMode::onsite);
    EXPECT_EQ(job->state, Records::State::transcribing);
    EXPECT_EQ(job->resultHash, "abc");
    EXPECT_EQ(job->errorCode, "E1");
    EXPECT_TRUE(job->retryable);
    EXPECT_EQ(job->expiresAt, 1767225600);
    ASSERT_EQ(job->tracks.size(), 2u);
    EXPECT_EQ(job->tracks[0], (Records::TrackState{MeetingAudioSource::microphone, "transcribing", 12.5}));
    EXPECT_EQ(job->tracks[1],
              (Records::TrackState{MeetingAudioSource::systemAudio, "whatever the gateway says", std::nullopt}));
}

TEST(MeetingJobRecords, JobStatesMatchTheirRawValuesExactly) {
    const std::pair<const char*, Records::State> states[] = {
        {"awaitingUpload", Records::State::awaitingUpload},
        {"queued", Records::State::queued},
        {"transcribing", Records::State::transcribing},
        {"ready", Records::State::ready},
        {"cleaning", Records::State::cleaning},
        {"cleaned", Records::State::cleaned},
        {"failed", Records::State::failed},
    };
    for (const auto& [raw, state] : states) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(Records::rawValue(state), raw);
        EXPECT_EQ(Records::stateFromRawValue(raw), state);
        json reply = jobReply();
        reply["state"] = raw;
        auto job = Records::decode<Records::Job>(reply.dump());
        ASSERT_TRUE(job.ok());
        EXPECT_EQ(job->state, state);
    }
    for (const char* raw : {"Ready", "READY", "awaitingupload", "done", "", " ready"}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(Records::stateFromRawValue(raw));
        json reply = jobReply();
        reply["state"] = raw;
        EXPECT_FALSE(Records::decode<Records::Job>(reply.dump()).ok());
    }
}

// Each change to a valid job reply, and whether it still decodes.
TEST(MeetingJobRecords, JobRequiredAndOptionalKeys) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        bool decodes;
        const char* failingKey;  // named in the error
    };
    const Case cases[] = {
        {"without result_hash and error_code", [](json& j) { j.erase("result_hash"), j.erase("error_code"); }, true,
         ""},
        {"result_hash and error_code null", [](json& j) { j["result_hash"] = nullptr, j["error_code"] = nullptr; },
         true, ""},
        {"actual_audio_seconds null", [](json& j) { j["tracks"][0]["actual_audio_seconds"] = nullptr; }, true, ""},
        {"expires_at written as 5.0", [](json& j) { j["expires_at"] = 5.0; }, true, ""},
        {"no tracks at all", [](json& j) { j["tracks"] = json::array(); }, true, ""},
        {"without retryable", [](json& j) { j.erase("retryable"); }, false, "retryable"},
        {"without expires_at", [](json& j) { j.erase("expires_at"); }, false, "expires_at"},
        {"without tracks", [](json& j) { j.erase("tracks"); }, false, "tracks"},
        {"id null", [](json& j) { j["id"] = nullptr; }, false, "id"},
        {"id a number", [](json& j) { j["id"] = 7; }, false, "id"},
        {"mode unknown", [](json& j) { j["mode"] = "hybrid"; }, false, "mode"},
        {"retryable a text", [](json& j) { j["retryable"] = "true"; }, false, "retryable"},
        {"retryable a number", [](json& j) { j["retryable"] = 1; }, false, "retryable"},
        {"expires_at a fraction", [](json& j) { j["expires_at"] = 1.5; }, false, "expires_at"},
        {"expires_at a text", [](json& j) { j["expires_at"] = "1"; }, false, "expires_at"},
        {"expires_at past 64 bits", [](json& j) { j["expires_at"] = 18446744073709551615ull; }, false, "expires_at"},
        {"result_hash a number", [](json& j) { j["result_hash"] = 1; }, false, "result_hash"},
        {"error_code an object", [](json& j) { j["error_code"] = json::object(); }, false, "error_code"},
        {"tracks an object", [](json& j) { j["tracks"] = json::object(); }, false, "tracks"},
        {"track source unknown", [](json& j) { j["tracks"][1]["source"] = "Microphone"; }, false, "tracks[1].source"},
        {"track without state", [](json& j) { j["tracks"][0].erase("state"); }, false, "tracks[0].state"},
        {"track seconds a text", [](json& j) { j["tracks"][0]["actual_audio_seconds"] = "1"; }, false,
         "tracks[0].actual_audio_seconds"},
        // Keys are read in a fixed order; the first failure is the one reported.
        {"without retryable and tracks", [](json& j) { j.erase("tracks"), j.erase("retryable"); }, false, "retryable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json reply = jobReply();
        c.change(reply);
        auto job = Records::decode<Records::Job>(reply.dump());
        EXPECT_EQ(job.ok(), c.decodes);
        if (job.ok()) continue;
        EXPECT_NE(job.error().message.find(c.failingKey), std::string::npos) << job.error().message;
    }
    auto bare = jobReply();
    bare.erase("result_hash");
    bare["error_code"] = nullptr;
    auto job = Records::decode<Records::Job>(bare.dump());
    ASSERT_TRUE(job.ok());
    EXPECT_FALSE(job->resultHash);
    EXPECT_FALSE(job->errorCode);
}

TEST(MeetingJobRecords, RepliesThatAreNotObjectsOrNestTooDeeplyDoNotDecode) {
    for (std::string bytes : {std::string(""), std::string("[]"), std::string("null"), std::string("\"x\""),
                              std::string("{\"id\":"), std::string("\xff")}) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(Records::decode<Records::Job>(bytes).ok());
        EXPECT_FALSE(Records::decode<Records::Acknowledgement>(bytes).ok());
    }
    // An unknown key is ignored, but not at any depth.
    json reply = jobReply();
    std::string shallow = reply.dump();
    shallow.insert(1, "\"extra\":" + nested(10) + ",");
    EXPECT_TRUE(Records::decode<Records::Job>(shallow).ok());
    std::string deep = reply.dump();
    deep.insert(1, "\"extra\":" + nested(200000) + ",");
    EXPECT_FALSE(Records::decode<Records::Job>(deep).ok());
}

TEST(MeetingJobRecords, UploadAuthorization) {
    json grant = {{"url", "https://bucket.oss.example.com/mj-1/microphone?Expires=1&Signature=a%2Bb"},
                  {"method", "PUT"},
                  {"headers", {{"Content-Type", "audio/mp4"}, {"x-oss-meta-a", ""}}},
                  {"expires_at", 1700000000}};
    auto decoded = Records::decode<Records::UploadAuthorization>(grant.dump());
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(*decoded, (Records::UploadAuthorization{
                            grant["url"], "PUT", {{"Content-Type", "audio/mp4"}, {"x-oss-meta-a", ""}}, 1700000000}));

    struct Case {
        const char* name;
        json value;
        const char* key;
    };
    const Case bad[] = {
        {"url with a space", "https://example.com/a b", "url"},
        {"url with a broken escape", "https://example.com/a%zz", "url"},
        {"url with a line break", "https://example.com/a\nb", "url"},
        {"not a url", "not a url", "url"},
        {"url without a scheme", "//example.com/a", "url"},
        {"url not a text", 5, "url"},
        {"headers not an object", json::array(), "headers"},
        {"header value not a text", json{{"X-A", 1}}, "headers.X-A"},
        {"method null", nullptr, "method"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        json changed = grant;
        std::string key = c.key;
        changed[key.substr(0, key.find('.'))] = c.value;
        auto result = Records::decode<Records::UploadAuthorization>(changed.dump());
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error().message.find(c.key), std::string::npos) << result.error().message;
    }
    for (const char* key : {"url", "method", "headers", "expires_at"}) {
        json changed = grant;
        changed.erase(key);
        EXPECT_FALSE(Records::decode<Records::UploadAuthorization>(changed.dump()).ok()) << key;
    }
}

TEST(MeetingJobRecords, ResultCarriesEachTracksValueAsJSON) {
    json reply = {
        {"id", "mj-1"},
        {"result_hash", "h"},
        {"tracks",
         json::array({{{"source", "microphone"}, {"result", {{"transcripts", json::array({{{"text", "你好"}}})}}}},
                      {{"source", "systemAudio"}, {"result", nullptr}}})}};
    auto result = Records::decode<Records::JobResult>(reply.dump());
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->id, "mj-1");
    EXPECT_EQ(result->resultHash, "h");
    ASSERT_EQ(result->tracks.size(), 2u);
    EXPECT_EQ(result->tracks[0].source, MeetingAudioSource::microphone);
    EXPECT_EQ(result->tracks[0].result, *JSONValue::parse(R"({"transcripts":[{"text":"你好"}]})"));
    EXPECT_TRUE(result->tracks[1].result.isNull());

    json noResultKey = reply;
    noResultKey["tracks"][1].erase("result");
    auto failed = Records::decode<Records::JobResult>(noResultKey.dump());
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().message.find("tracks[1].result"), std::string::npos);
    for (const char* key : {"id", "result_hash", "tracks"}) {
        json changed = reply;
        changed.erase(key);
        EXPECT_FALSE(Records::decode<Records::JobResult>(changed.dump()).ok()) << key;
    }
    json tooDeep = reply;
    tooDeep["tracks"][0]["result"] = json::parse(nested(JSONValue::maxDepth));
    EXPECT_FALSE(Records::decode<Records::JobResult>(tooDeep.dump()).ok());
}

TEST(MeetingJobRecords, AcknowledgementNeedsItsFlagWhateverItsValue) {
    EXPECT_TRUE(Records::decode<Records::Acknowledgement>(R"({"ok":false})").ok());
    EXPECT_TRUE(Records::decode<Records::Acknowledgement>(R"({"ok":true,"more":1})").ok());
    EXPECT_FALSE(Records::decode<Records::Acknowledgement>(R"({})").ok());
    EXPECT_FALSE(Records::decode<Records::Acknowledgement>(R"({"ok":null})").ok());
    EXPECT_FALSE(Records::decode<Records::Acknowledgement>(R"({"ok":"yes"})").ok());
}

TEST(MeetingJobRecords, ErrorIsItsMessageAlone) {
    MeetingJobError error{500, "服务繁忙"};
    EXPECT_EQ(error.errorDescription(), "服务繁忙");
    EXPECT_EQ(error.description(), "服务繁忙");
    Error asError = error.toError();
    EXPECT_EQ(asError.message, "服务繁忙");
    EXPECT_EQ(MeetingJobError::from(asError), error);
    EXPECT_FALSE(MeetingJobError::from(Error{"gateway", 500, "x"}));
}

// ---------------------------------------------------------------------------
// Job paths

TEST(MeetingJobPaths, AJobIDIsOnePercentEncodedSegment) {
    struct Case {
        const char* id;
        const char* path;
    };
    const Case cases[] = {
        {"mj-000001", "v1/meeting-jobs/mj-000001"},
        {"A_b.c~9", "v1/meeting-jobs/A_b.c~9"},
        {"a/b", "v1/meeting-jobs/a%2Fb"},
        {"../../v1/me", "v1/meeting-jobs/..%2F..%2Fv1%2Fme"},
        {"x?y#z", "v1/meeting-jobs/x%3Fy%23z"},
        {"50% off", "v1/meeting-jobs/50%25%20off"},
        {"会议", "v1/meeting-jobs/%E4%BC%9A%E8%AE%AE"},
        {"a\r\nb", "v1/meeting-jobs/a%0D%0Ab"},
        {"...", "v1/meeting-jobs/..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(MeetingJobClient::jobPath(c.id), c.path);
    }
    EXPECT_EQ(MeetingJobClient::jobPath(std::string("a\0b", 3)), "v1/meeting-jobs/a%00b");
    for (const char* refused : {"", ".", ".."}) EXPECT_FALSE(MeetingJobClient::jobPath(refused)) << refused;
}

}  // namespace
}  // namespace sivo
