#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "core/meeting/MeetingTranscript.h"
#include "platform/base/Text.h"

namespace sivo {
namespace {

using namespace std::chrono_literals;
using enum MeetingAudioSource;

SystemTime at(std::string_view iso) { return *dates::parseISO8601(iso); }

MeetingTranscriptSegment segment(MeetingAudioSource source, std::optional<std::int64_t> speaker, std::int64_t start,
                                 std::int64_t end, std::string text) {
    return MeetingTranscriptSegment(source, speaker, start, end, std::move(text));
}

// Header times are local: pin the zone.
class MeetingTranscriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) savedTZ_ = tz;
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
    }
    void TearDown() override {
        if (savedTZ_) {
            setenv("TZ", savedTZ_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> savedTZ_;
};

TEST_F(MeetingTranscriptTest, TwoTrackMeetingRendersAfterEchoRemoval) {
    const SystemTime start = at("2026-03-01T01:30:05Z");
    MeetingTranscript transcript(MeetingCaptureSelection::microphoneAndSystemAudio, start);
    transcript.append(segment(systemAudio, 7, 0, 4000, "大家好，今天我们讨论预算。"));
    // The loudspeakers picked up by the microphone.
    transcript.append(segment(microphone, 0, 300, 4200, "大家好 今天我们讨论预算"));
    transcript.append(segment(microphone, std::nullopt, 5000, 9000, "  我同意，\n 不过预算要再看看  "));
    transcript.append(segment(systemAudio, 3, 3'725'400, 3'728'000, "散会。"));
    transcript.append(segment(microphone, 2, 61'000, 65'000, "好的"));
    transcript.append(segment(systemAudio, 7, 61'000, 63'000, "ＯＫ，下周见"));
    transcript.append(segment(microphone, 0, 70'000, 72'000, "我来记录"));
    transcript.append(segment(microphone, 5, 80'000, 81'000, " \n\t "));
    ASSERT_EQ(transcript.segments().size(), 7u);

    transcript.removeResidualEcho();

    EXPECT_EQ(transcript.markdown(start + 3'730'000ms),
              "# 会议逐字稿\n"
              "\n"
              "- 录入声道：麦克风 + 电脑声音\n"
              "- 开始：2026-03-01 09:30:05\n"
              "- 结束：2026-03-01 10:32:15\n"
              "- 时长：1:02:10\n"
              "\n"
              "[00:00:00]【远端 1】大家好，今天我们讨论预算。\n"
              "[00:00:05]【本地 1】我同意， 不过预算要再看看\n"
              "[00:01:01]【本地 2】好的\n"
              "[00:01:01]【远端 1】ＯＫ，下周见\n"
              "[00:01:10]【本地 1】我来记录\n"
              "[01:02:05]【远端 2】散会。\n");
}

TEST_F(MeetingTranscriptTest, MicrophoneOnlyMeetingKeepsEverythingAndNumbersSpeakers) {
    const SystemTime start = at("2026-03-01T01:30:05Z") + 700ms;
    MeetingTranscript transcript(
        MeetingCaptureSelection::microphone, start,
        {segment(microphone, 9, 2000, 4000, "同一句话说了两遍"), segment(microphone, 4, 2000, 4000, "同一句话说了两遍"),
         segment(microphone, 9, 500, 900, "开始")});
    transcript.removeResidualEcho();
    EXPECT_EQ(transcript.segments().size(), 3u);
    EXPECT_EQ(transcript.markdown(start + 59'999ms),
              "# 会议逐字稿\n"
              "\n"
              "- 录入声道：麦克风\n"
              "- 开始：2026-03-01 09:30:05\n"
              "- 结束：2026-03-01 09:31:05\n"
              "- 时长：0:00:59\n"
              "\n"
              "[00:00:00]【发言人 1】开始\n"
              "[00:00:02]【发言人 1】同一句话说了两遍\n"
              "[00:00:02]【发言人 2】同一句话说了两遍\n");
}

TEST_F(MeetingTranscriptTest, EmptyTranscriptRendersTheHeaderAlone) {
    const SystemTime start = at("2026-03-01T01:30:05Z");
    MeetingTranscript transcript(MeetingCaptureSelection::microphone, start);
    EXPECT_TRUE(transcript.isEmpty());
    EXPECT_EQ(transcript.markdown(start - 5s),
              "# 会议逐字稿\n\n- 录入声道：麦克风\n- 开始：2026-03-01 09:30:05\n- 结束：2026-03-01 09:30:00\n"
              "- 时长：0:00:00\n\n");
}

TEST(MeetingTranscriptCleaningTest, WhiteSpaceCollapsesAndBlankSegmentsAreDropped) {
    MeetingTranscript transcript(MeetingCaptureSelection::microphone, SystemTime{});
    transcript.append(segment(microphone, 1, 0, 10, "  a \n b  "));
    transcript.append(segment(microphone, 1, 0, 10, " \n\r\n\t\u3000\u00a0"));
    transcript.append(segment(microphone, 1, -5, -10, "\u2028x\u3000y\u0085"));
    ASSERT_EQ(transcript.segments().size(), 2u);
    EXPECT_EQ(transcript.segments()[0].text(), "a b");
    EXPECT_EQ(transcript.segments()[1].text(), "x y");
    EXPECT_EQ(transcript.segments()[1].startMilliseconds(), 0);
    EXPECT_EQ(transcript.segments()[1].endMilliseconds(), 0);

    MeetingTranscript created(MeetingCaptureSelection::microphone, SystemTime{},
                              {segment(microphone, 1, 0, 10, "  "), segment(microphone, 1, 0, 10, " 好 ")});
    ASSERT_EQ(created.segments().size(), 1u);
    EXPECT_EQ(created.segments()[0].text(), "好");
}

// One microphone line against one system-audio line.
bool microphoneLineSurvives(std::int64_t micStart, std::int64_t micEnd, const std::string& micText,
                            std::int64_t sysStart, std::int64_t sysEnd, const std::string& sysText) {
    MeetingTranscript transcript(
        MeetingCaptureSelection::microphoneAndSystemAudio, SystemTime{},
        {segment(systemAudio, 1, sysStart, sysEnd, sysText), segment(microphone, 1, micStart, micEnd, micText)});
    transcript.removeResidualEcho();
    EXPECT_EQ(transcript.segments().front().source(), systemAudio) << "system audio is never removed";
    return transcript.segments().size() == 2;
}

TEST(MeetingTranscriptEchoTest, OverlapThresholdOnBothSides) {
    struct Case {
        const char* name;
        std::int64_t micStart, micEnd, sysStart, sysEnd;
        bool survives;
    };
    // A 10 s microphone line against the system-audio span widened by 1 s.
    const Case cases[] = {
        {"complete overlap", 10'000, 20'000, 10'000, 20'000, false},
        {"system starts late, 6.5 s met", 10'000, 20'000, 14'500, 30'000, false},
        {"system starts late, 6.4 s met", 10'000, 20'000, 14'600, 30'000, true},
        {"system ends early, 6.5 s met", 10'000, 20'000, 0, 15'500, false},
        {"system ends early, 6.4 s met", 10'000, 20'000, 0, 15'400, true},
        {"within the widening only", 10'000, 10'500, 10'800, 12'000, false},
        {"apart", 10'000, 11'000, 12'000, 13'000, true},
        {"zero-length microphone line", 10'000, 10'000, 0, 20'000, true},
        {"one millisecond inside", 10'000, 10'001, 0, 20'000, false},
    };
    const std::string text = "一模一样的句子";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(microphoneLineSurvives(c.micStart, c.micEnd, text, c.sysStart, c.sysEnd, text), c.survives);
    }
}

TEST(MeetingTranscriptEchoTest, SimilarityAndLengthThresholdsOnBothSides) {
    const std::string base = "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmn";  // 50 characters
    ASSERT_EQ(base.size(), 50u);
    auto substituted = [&](int count) {
        std::string out;
        for (int i = 0; i < 50; ++i) out += i < count ? std::string("字") : std::string(1, base[i]);
        return out;
    };
    struct Case {
        const char* name;
        std::string mic;
        std::string sys;
        bool survives;
    };
    const Case cases[] = {
        {"7 of 50 substituted: 0.86", base, substituted(7), false},
        {"8 of 50 substituted: 0.84", base, substituted(8), true},
        {"7 of 50 missing on the system side", base, base.substr(7), false},
        {"8 of 50 missing on the system side", base, base.substr(8), true},
        {"7 of 50 missing on the microphone side", base.substr(0, 43), base, false},
        {"8 of 50 missing on the microphone side", base.substr(0, 42), base, true},
        {"punctuation, case and full-width forms", "ＡＢＣ，Def！ 好", "abc def 好", false},
        {"six characters", "abcdef", "abcdef", false},
        {"five characters", "ＡＢ，cd e!", "abcde", true},
        {"only punctuation and symbols", "，。！？……★★★★★★", "，。！？……★★★★★★", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(microphoneLineSurvives(1000, 5000, c.mic, 1000, 5000, c.sys), c.survives);
    }
}

TEST(MeetingTranscriptEchoTest, OnlyMicrophoneLinesMatchingSystemAudioGo) {
    MeetingTranscript transcript(MeetingCaptureSelection::microphoneAndSystemAudio, SystemTime{},
                                 {segment(microphone, 1, 0, 4000, "两个麦克风行说同一句"),
                                  segment(microphone, 2, 0, 4000, "两个麦克风行说同一句"),
                                  segment(systemAudio, 1, 10'000, 14'000, "远端说的是另一件事情"),
                                  segment(microphone, 1, 10'000, 14'000, "远端说的是另一件事情"),
                                  segment(systemAudio, 2, 10'000, 14'000, "远端说的是另一件事情")});
    transcript.removeResidualEcho();
    ASSERT_EQ(transcript.segments().size(), 4u);
    EXPECT_EQ(transcript.segments()[2].source(), systemAudio);
    EXPECT_EQ(transcript.segments()[3].source(), systemAudio);
}

// The Part's rule applied pair by pair, to check that the quicker search
// finds exactly the same lines on a larger meeting.
class ReferenceEcho {
public:
    static std::u32string normalized(const std::string& text) {
        std::u32string out;
        for (char32_t c : text::toCodePoints(text::lowercased(text::nfkc(text)))) {
            if (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) out += c;
        }
        return out;
    }
    static double similarity(const std::u32string& a, const std::u32string& b) {
        std::size_t n = std::max(a.size(), b.size());
        if (n == 0) return 1;
        std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            cur[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            }
            std::swap(prev, cur);
        }
        return 1.0 - static_cast<double>(prev[b.size()]) / static_cast<double>(n);
    }
    static bool isEcho(const MeetingTranscriptSegment& m, const MeetingTranscriptSegment& s) {
        auto mt = normalized(m.text()), st = normalized(s.text());
        std::int64_t overlap =
            std::max<std::int64_t>(0, std::min(m.endMilliseconds(), s.endMilliseconds() + 1000) -
                                          std::max(m.startMilliseconds(), s.startMilliseconds() - 1000));
        double duration = static_cast<double>(std::max<std::int64_t>(m.endMilliseconds() - m.startMilliseconds(), 1));
        return mt.size() >= 6 && static_cast<double>(overlap) / duration >= 0.65 && st.size() >= 6 &&
               similarity(mt, st) >= 0.86;
    }
};

TEST(MeetingTranscriptEchoTest, AgreesWithThePairwiseRuleOnARandomMeeting) {
    std::mt19937 random(20261212);
    const std::string words[] = {"预算", "方案", "我们", "下周", "确认", "上线", "测试", "客户", "review", "OK"};
    auto sentence = [&](int length) {
        std::string out;
        for (int i = 0; i < length; ++i) out += words[random() % std::size(words)];
        return out;
    };
    std::vector<MeetingTranscriptSegment> segments;
    std::int64_t clock = 0;
    for (int i = 0; i < 300; ++i) {
        clock += random() % 3000;
        std::int64_t length = 200 + random() % 8000;
        // Now and then a very long line, which the search must not lose.
        if (i % 97 == 0) length = 120'000;
        std::string text = sentence(2 + random() % 6);
        segments.push_back(segment(systemAudio, random() % 3, clock, clock + length, text));
        if (random() % 2) {
            std::string echo = random() % 3 ? text : sentence(2 + random() % 6);
            std::int64_t shift = static_cast<std::int64_t>(random() % 3000) - 1500;
            segments.push_back(segment(microphone, random() % 3, clock + shift,
                                       clock + shift + static_cast<std::int64_t>(random() % 9000), echo));
        }
    }
    MeetingTranscript transcript(MeetingCaptureSelection::microphoneAndSystemAudio, SystemTime{}, segments);
    transcript.removeResidualEcho();

    std::vector<MeetingTranscriptSegment> expected;
    for (const auto& m : segments) {
        bool echo = m.source() == microphone &&
                    std::any_of(segments.begin(), segments.end(), [&](const MeetingTranscriptSegment& s) {
                        return s.source() == systemAudio && ReferenceEcho::isEcho(m, s);
                    });
        if (!echo) expected.push_back(m);
    }
    ASSERT_LT(expected.size(), segments.size()) << "the meeting must hold some echo";
    EXPECT_EQ(transcript.segments(), expected);
}

TEST(MeetingTranscriptDurationTest, Formats) {
    struct Case {
        std::int64_t milliseconds;
        const char* expected;
    };
    const Case cases[] = {
        {3'723'000, "1:02:03"}, {59'999, "0:00:59"},        {0, "0:00:00"},
        {-1, "0:00:00"},        {360'000'000, "100:00:00"}, {3'599'999, "0:59:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        EXPECT_EQ(MeetingTranscript::duration(c.milliseconds), c.expected);
    }
    const SystemTime start = at("2026-03-01T01:30:05Z");
    EXPECT_EQ(MeetingTranscript::duration(start, start + 3'723'999ms), "1:02:03");
    EXPECT_EQ(MeetingTranscript::duration(start, start - 10s), "0:00:00");
}

TEST(MeetingTranscriptStampTest, LineStampsUseWholeSecondsAndUnboundedHours) {
    MeetingTranscript transcript(
        MeetingCaptureSelection::microphone, SystemTime{},
        {segment(microphone, 1, 3'725'400, 3'725'400, "a"), segment(microphone, 1, 360'000'999, 360'001'000, "b"),
         segment(microphone, 1, 999, 1000, "c")});
    auto markdown = transcript.markdown(SystemTime{});
    EXPECT_NE(markdown.find("\n[00:00:00]【发言人 1】c\n[01:02:05]【发言人 1】a\n[100:00:00]【发言人 1】b\n"),
              std::string::npos)
        << markdown;
}

}  // namespace
}  // namespace sivo
