#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/meeting/MeetingManifest.h"

namespace sivo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using enum MeetingAudioSource;

SystemTime at(std::string_view iso) { return *dates::parseISO8601(iso); }

const Uuid kMeetingID = *Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const Uuid kAttemptID = *Uuid::parse("fedcba98-7654-4321-8fed-cba987654321");

MeetingManifest newManifest() {
    return MeetingManifest(kMeetingID, MeetingCaptureSelection::microphone, at("2026-03-01T09:30:05Z"), std::nullopt,
                           std::nullopt, {}, std::nullopt, std::nullopt, {}, false);
}

MeetingManifest fullManifest() {
    MeetingProcessingAttempt attempt{kAttemptID, MeetingProcessingPhase::publishing, "job/1", "hash", 4,
                                     "网络错误", at("2026-03-01T11:00:00Z")};
    return MeetingManifest(kMeetingID, MeetingCaptureSelection::microphoneAndSystemAudio, at("2026-03-01T09:30:05Z"),
                           at("2026-03-01T10:32:15Z"), 3'730'000,
                           {{microphone, "麦克风.m4a", 48000, 1, 1234, std::string(64, 'a')},
                            {systemAudio, "电脑声音.m4a", 48000, 1, 5678, std::string(64, 'b')}},
                           attempt, 4, {{microphone, 0}, {systemAudio, 3}}, false);
}

TEST(MeetingManifestTest, NewManifestEncodesEmptyCollectionsAndNoOptionals) {
    auto manifest = newManifest();
    EXPECT_EQ(manifest.version(), MeetingManifest::currentVersion);
    EXPECT_EQ(manifest.encode(),
              "{\n"
              "  \"captureDiscontinuities\": [],\n"
              "  \"captureSelection\": \"microphone\",\n"
              "  \"id\": \"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\",\n"
              "  \"legacyWithoutRecording\": false,\n"
              "  \"startedAt\": \"2026-03-01T09:30:05Z\",\n"
              "  \"stems\": [],\n"
              "  \"version\": 2\n"
              "}");
}

TEST(MeetingManifestTest, FullManifestEncodesEveryKeyInSortedOrder) {
    EXPECT_EQ(fullManifest().encode(),
              "{\n"
              "  \"activeGeneration\": 4,\n"
              "  \"captureDiscontinuities\": [\n"
              "    \"microphone\",\n"
              "    0,\n"
              "    \"systemAudio\",\n"
              "    3\n"
              "  ],\n"
              "  \"captureSelection\": \"microphoneAndSystemAudio\",\n"
              "  \"durationMilliseconds\": 3730000,\n"
              "  \"endedAt\": \"2026-03-01T10:32:15Z\",\n"
              "  \"id\": \"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D\",\n"
              "  \"legacyWithoutRecording\": false,\n"
              "  \"processing\": {\n"
              "    \"cloudJobID\": \"job/1\",\n"
              "    \"error\": \"网络错误\",\n"
              "    \"id\": \"FEDCBA98-7654-4321-8FED-CBA987654321\",\n"
              "    \"phase\": \"publishing\",\n"
              "    \"publishedGeneration\": 4,\n"
              "    \"resultHash\": \"hash\",\n"
              "    \"retryAfter\": \"2026-03-01T11:00:00Z\"\n"
              "  },\n"
              "  \"startedAt\": \"2026-03-01T09:30:05Z\",\n"
              "  \"stems\": [\n"
              "    {\n"
              "      \"byteCount\": 1234,\n"
              "      \"channels\": 1,\n"
              "      \"fileName\": \"麦克风.m4a\",\n"
              "      \"sampleRate\": 48000,\n"
              "      \"sha256\": \"" +
                  std::string(64, 'a') +
                  "\",\n"
                  "      \"source\": \"microphone\"\n"
                  "    },\n"
                  "    {\n"
                  "      \"byteCount\": 5678,\n"
                  "      \"channels\": 1,\n"
                  "      \"fileName\": \"电脑声音.m4a\",\n"
                  "      \"sampleRate\": 48000,\n"
                  "      \"sha256\": \"" +
                  std::string(64, 'b') +
                  "\",\n"
                  "      \"source\": \"systemAudio\"\n"
                  "    }\n"
                  "  ],\n"
                  "  \"version\": 2\n"
                  "}");
}

TEST(MeetingManifestTest, RoundTrips) {
    for (const auto& manifest : {newManifest(), fullManifest()}) {
        auto decoded = MeetingManifest::decode(manifest.encode());
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, manifest);
    }
}

TEST(MeetingManifestTest, EncodingNeverFailsOnBrokenText) {
    auto manifest = fullManifest();
    manifest.processing->error = "bad \xff byte";
    auto decoded = MeetingManifest::decode(manifest.encode());
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->processing->error, "bad \xef\xbf\xbd byte");
}

TEST(MeetingManifestTest, DatesKeepWholeSecondsOnly) {
    auto manifest = MeetingManifest(kMeetingID, MeetingCaptureSelection::microphone, at("2026-03-01T09:30:05Z") + 750ms,
                                    at("2026-03-01T09:40:00Z") + 1ms, 1, {}, std::nullopt, std::nullopt, {}, false);
    auto text = manifest.encode();
    EXPECT_NE(text.find("\"startedAt\": \"2026-03-01T09:30:05Z\""), std::string::npos) << text;
    auto decoded = MeetingManifest::decode(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->startedAt(), at("2026-03-01T09:30:05Z"));
    EXPECT_EQ(decoded->endedAt, at("2026-03-01T09:40:00Z"));
    EXPECT_NE(*decoded, manifest);
}

// The smallest file a reader accepts, with members merged in or removed.
std::string minimalFile(const json& changes = json::object(), std::initializer_list<const char*> removed = {}) {
    json file = {{"id", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"},
                 {"captureSelection", "microphone"},
                 {"startedAt", "2026-03-01T09:30:05Z"}};
    if (changes.is_object()) file.merge_patch(changes);
    for (const char* key : removed) file.erase(key);
    return file.dump();
}

TEST(MeetingManifestTest, DecodesOlderAndSparseFiles) {
    {
        SCOPED_TRACE("legacy mode online");
        auto decoded = MeetingManifest::decode(minimalFile({{"mode", "online"}}, {"captureSelection"}));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->captureSelection(), MeetingCaptureSelection::microphoneAndSystemAudio);
        auto rewritten = json::parse(decoded->encode());
        EXPECT_EQ(rewritten["captureSelection"], "microphoneAndSystemAudio");
        EXPECT_FALSE(rewritten.contains("mode"));
    }
    {
        SCOPED_TRACE("legacy mode onsite, null capture selection");
        auto decoded = MeetingManifest::decode(minimalFile({{"mode", "onsite"}, {"captureSelection", nullptr}}));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->captureSelection(), MeetingCaptureSelection::microphone);
    }
    {
        SCOPED_TRACE("mode not looked at when the capture selection is there");
        auto decoded = MeetingManifest::decode(minimalFile({{"mode", "hybrid"}}));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->captureSelection(), MeetingCaptureSelection::microphone);
    }
    for (int version : {1, 7}) {
        SCOPED_TRACE(version);
        auto decoded = MeetingManifest::decode(minimalFile({{"version", version}, {"unknown", {1, 2}}}));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->version(), 2);
        EXPECT_EQ(json::parse(decoded->encode())["version"], 2);
    }
    {
        SCOPED_TRACE("nulls count as missing");
        auto decoded = MeetingManifest::decode(minimalFile({{"stems", nullptr},
                                                            {"captureDiscontinuities", nullptr},
                                                            {"legacyWithoutRecording", nullptr},
                                                            {"endedAt", nullptr},
                                                            {"activeGeneration", nullptr},
                                                            {"processing", nullptr}}));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(*decoded, newManifest());
    }
    {
        SCOPED_TRACE("discontinuities in any order, a later pair replacing an earlier one");
        auto decoded = MeetingManifest::decode(
            minimalFile({{"captureDiscontinuities", {"systemAudio", 2, "microphone", 0, "systemAudio", 5}},
                         {"legacyWithoutRecording", true}}));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->captureDiscontinuities,
                  (std::map<MeetingAudioSource, std::int64_t>{{microphone, 0}, {systemAudio, 5}}));
        EXPECT_TRUE(decoded->legacyWithoutRecording);
    }
    {
        SCOPED_TRACE("attempt with id and phase only; lower-case and offset forms");
        auto decoded = MeetingManifest::decode(minimalFile(
            {{"processing", {{"id", "fedcba98-7654-4321-8fed-cba987654321"}, {"phase", "waitingForCredit"}}},
             {"endedAt", "2026-03-01T17:40:00+08:00"}}));
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->processing,
                  (MeetingProcessingAttempt{kAttemptID, MeetingProcessingPhase::waitingForCredit, std::nullopt,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
        EXPECT_EQ(decoded->endedAt, at("2026-03-01T09:40:00Z"));
        EXPECT_NE(decoded->encode().find("FEDCBA98-7654-4321-8FED-CBA987654321"), std::string::npos);
    }
}

TEST(MeetingManifestTest, RefusesMalformedFilesAsAWhole) {
    const json stem = {{"byteCount", 1},      {"channels", 1},  {"fileName", "麦克风.m4a"},
                       {"sampleRate", 48000}, {"sha256", "00"}, {"source", "microphone"}};
    auto stemWithout = [&](const char* key) {
        json copy = stem;
        copy.erase(key);
        return copy;
    };
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"not JSON", "{"},
        {"not an object", "[]"},
        {"missing id", minimalFile({}, {"id"})},
        {"missing start", minimalFile({}, {"startedAt"})},
        {"id of the wrong type", minimalFile({{"id", 7}})},
        {"neither capture selection nor mode", minimalFile({}, {"captureSelection"})},
        {"mode that is no raw value", minimalFile({{"mode", "Online"}}, {"captureSelection"})},
        {"capture selection that is no raw value", minimalFile({{"captureSelection", "Microphone"}})},
        {"date with a fraction", minimalFile({{"startedAt", "2026-03-01T09:30:05.250Z"}})},
        {"date without a zone", minimalFile({{"startedAt", "2026-03-01T09:30:05"}})},
        {"date as a number", minimalFile({{"endedAt", 1700000000}})},
        {"UUID without dashes", minimalFile({{"id", "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d"}})},
        {"UUID in braces", minimalFile({{"id", "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"}})},
        {"attempt id that is a path",
         minimalFile({{"processing", {{"id", "../../../etc"}, {"phase", "creatingJob"}}}})},
        {"attempt id with padding",
         minimalFile({{"processing", {{"id", " fedcba98-7654-4321-8fed-cba987654321"}, {"phase", "uploading"}}}})},
        {"attempt without phase", minimalFile({{"processing", {{"id", "fedcba98-7654-4321-8fed-cba987654321"}}}})},
        {"attempt without id", minimalFile({{"processing", {{"phase", "uploading"}}}})},
        {"unknown phase",
         minimalFile({{"processing", {{"id", "fedcba98-7654-4321-8fed-cba987654321"}, {"phase", "done"}}}})},
        {"odd discontinuities", minimalFile({{"captureDiscontinuities", {"microphone"}}})},
        {"discontinuity of an unknown source", minimalFile({{"captureDiscontinuities", {"speaker", 1}}})},
        {"discontinuity count that is no integer", minimalFile({{"captureDiscontinuities", {"microphone", 1.5}}})},
        {"discontinuity count out of range",
         minimalFile({{"captureDiscontinuities", {"microphone", 18446744073709551615ULL}}})},
        {"discontinuities as an object", minimalFile({{"captureDiscontinuities", {{"microphone", 1}}}})},
        {"stem without sha256", minimalFile({{"stems", {stemWithout("sha256")}}})},
        {"stem without source", minimalFile({{"stems", {stemWithout("source")}}})},
        {"stems as an object", minimalFile({{"stems", stem}})},
        {"legacy flag as a string", minimalFile({{"legacyWithoutRecording", "true"}})},
        {"generation as a string", minimalFile({{"activeGeneration", "3"}})},
        {"nested too deeply", minimalFile({{"unknown", json::parse(std::string(100, '[') + std::string(100, ']'))}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = MeetingManifest::decode(c.file);
        ASSERT_FALSE(decoded);
        EXPECT_FALSE(decoded.error().message.empty());
    }
    EXPECT_TRUE(MeetingManifest::decode(minimalFile({{"stems", {stem}}})));
}

TEST(MeetingManifestTest, StemForSourceTakesTheFirst) {
    auto manifest = newManifest();
    manifest.stems = {{microphone, "麦克风.m4a", 48000, 1, 1, "a"}};
    EXPECT_FALSE(manifest.stem(systemAudio));
    manifest.stems.push_back({microphone, "麦克风.m4a", 48000, 1, 2, "b"});
    ASSERT_TRUE(manifest.stem(microphone));
    EXPECT_EQ(manifest.stem(microphone)->byteCount, 1);
}

}  // namespace
}  // namespace sivo
