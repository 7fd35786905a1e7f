// Residual-echo removal on a long two-track meeting: 3,000 microphone and
// 3,000 system-audio lines (about two hours) times the argument.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/meeting/MeetingTranscript.h"

namespace {

using sivo::MeetingAudioSource;
using sivo::MeetingTranscript;
using sivo::MeetingTranscriptSegment;

MeetingTranscript makeMeeting(int scale) {
    static const char* const words[] = {"预算", "方案", "我们", "下周", "确认", "上线", "测试", "客户",
                                        "进度", "风险", "接口", "需求", "设计", "评审", "发布", "数据"};
    std::mt19937 random(42);
    auto sentence = [&] {
        std::string text;
        int length = 5 + static_cast<int>(random() % 16);
        for (int i = 0; i < length; ++i) text += words[random() % std::size(words)];
        text += "。";
        return text;
    };

    const int perTrack = 3000 * scale;
    std::vector<MeetingTranscriptSegment> segments;
    segments.reserve(2 * perTrack);
    std::int64_t clock = 0;
    for (int i = 0; i < perTrack; ++i) {
        clock += 1500 + random() % 1500;
        std::int64_t length = 1000 + random() % 4000;
        std::string farEnd = sentence();
        segments.emplace_back(MeetingAudioSource::systemAudio, random() % 4, clock, clock + length, farEnd);
        // A third of the microphone lines are the loudspeakers heard again.
        std::string nearEnd = random() % 3 == 0 ? farEnd : sentence();
        std::int64_t shift = static_cast<std::int64_t>(random() % 600) - 300;
        segments.emplace_back(MeetingAudioSource::microphone, random() % 3, clock + shift, clock + shift + length,
                              nearEnd);
    }
    return MeetingTranscript(sivo::MeetingCaptureSelection::microphoneAndSystemAudio, {}, segments);
}

void BM_RemoveResidualEcho(benchmark::State& state) {
    const MeetingTranscript meeting = makeMeeting(static_cast<int>(state.range(0)));
    std::size_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MeetingTranscript transcript = meeting;
        state.ResumeTiming();
        transcript.removeResidualEcho();
        kept = transcript.segments().size();
        benchmark::DoNotOptimize(kept);
    }
    state.SetComplexityN(static_cast<std::int64_t>(meeting.segments().size()));
    state.counters["segments"] = static_cast<double>(meeting.segments().size());
    state.counters["kept"] = static_cast<double>(kept);
}

BENCHMARK(BM_RemoveResidualEcho)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
