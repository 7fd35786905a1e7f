// The meeting archive's list over 500 meetings, as the settings program's archive
// calls it on the main thread, against reading and parsing the same files bare:
// each meeting's meeting.json decoded, its minutes read as UTF-8 text and parsed,
// and the transcript read as UTF-8 text where there are no minutes. Both run in
// turn in every iteration, so that the machine's load falls on both alike;
// "ratio" is list over bare.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/meeting/MeetingManifest.h"
#include "core/meeting/MeetingMinutesDocument.h"
#include "platform/base/Text.h"
#include "shell/meeting/MeetingFolderArchive.h"
#include "shell/meeting/MeetingManifestStore.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"
#include "BenchSmoke.h"

namespace {

namespace fs = std::filesystem;
using namespace sivo;

// A token run (CI) lists a few.
const int kMeetings = sivo::bench::smoke() ? 20 : 500;

struct Archive {
    testing::TempFolder temp;
    fs::path root = temp.path() / "Meetings";
    // What the bare side reads: the manifest, and the minutes or else the transcript.
    struct Files {
        fs::path manifest;
        fs::path minutes;
        fs::path transcript;
    };
    std::vector<Files> files;

    Archive() {
        static const char* const words[] = {"预算", "方案", "我们", "下周", "确认", "上线", "测试", "客户",
                                            "进度", "风险", "接口", "需求", "设计", "评审", "发布", "数据"};
        std::mt19937 random(7);
        auto sentence = [&] {
            std::string text;
            for (int i = 0, n = 6 + int(random() % 14); i < n; ++i) text += words[random() % std::size(words)];
            return text + "。";
        };
        const SystemTime first = *dates::parseISO8601("2025-01-06T01:30:00Z");
        for (int i = 0; i < kMeetings; ++i) {
            const SystemTime start = first + std::chrono::hours(7 * i);
            char name[64];
            std::snprintf(name, sizeof name, "%s-%08x", MeetingFolderLayout::folderDate(start).c_str(), i);
            const fs::path folder = root / name;
            testing::makeFolders(folder / "generations" / "000001");
            MeetingProcessingAttempt attempt;
            attempt.id = Uuid::random();
            attempt.phase = MeetingProcessingPhase::completed;
            attempt.cloudJobID = "mj-" + std::to_string(i);
            attempt.resultHash = std::string(64, 'a');
            attempt.publishedGeneration = 1;
            MeetingManifest manifest(
                Uuid::random(), MeetingCaptureSelection::microphoneAndSystemAudio, start,
                start + std::chrono::minutes(45), 45 * 60 * 1000,
                {MeetingStem{MeetingAudioSource::microphone, "麦克风.m4a", 48000, 1, 4'200'000, std::string(64, 'b')},
                 MeetingStem{MeetingAudioSource::systemAudio, "电脑声音.m4a", 48000, 1, 4'100'000,
                             std::string(64, 'c')}},
                attempt, 1, {{MeetingAudioSource::microphone, 0}}, false);
            if (!MeetingManifestStore::save(manifest, folder)) std::abort();

            // An hour's transcript: about 600 lines.
            std::string transcript = "# 会议逐字稿\n\n- 录入声道：麦克风 + 电脑声音\n- 开始：2025-01-06 09:30:00\n\n";
            for (int line = 0; line < 600; ++line)
                transcript += "[00:" + std::to_string(line / 10) + "]【本地 1】" + sentence() + "\n";
            const fs::path generation = folder / "generations" / "000001";
            testing::writeFile(generation / "逐字稿.md", transcript);
            Files meeting{folder / "meeting.json", {}, generation / "逐字稿.md"};
            // Four meetings in five have minutes; every tenth has the generic title.
            if (i % 5 != 4) {
                std::string minutes = i % 10 == 0 ? "# 会议纪要\n\n" : "# " + sentence() + "\n\n";
                for (const char* section : {"## 结论与决定\n", "## 讨论要点\n", "## 待办\n"}) {
                    minutes += section;
                    for (int item = 0; item < 6; ++item) minutes += "- " + sentence() + "\n";
                    minutes += "\n";
                }
                testing::writeFile(generation / "纪要.md", minutes);
                meeting.minutes = generation / "纪要.md";
            }
            files.push_back(meeting);
        }
    }

    static Archive& shared() {
        static Archive archive;
        return archive;
    }
};

std::string readBare(const fs::path& file) {
    std::string bytes;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char block[65536];
    for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;) bytes.append(block, std::size_t(got));
    ::close(fd);
    return bytes;
}

void bare(const Archive& archive) {
    for (const auto& meeting : archive.files) {
        auto manifest = MeetingManifest::decode(readBare(meeting.manifest));
        benchmark::DoNotOptimize(manifest);
        if (!meeting.minutes.empty()) {
            const std::string text = readBare(meeting.minutes);
            if (!text::isValidUtf8(text)) std::abort();
            MeetingMinutesDocument minutes(text);
            benchmark::DoNotOptimize(minutes);
        } else {
            std::string transcript = readBare(meeting.transcript);
            if (!text::isValidUtf8(transcript)) std::abort();
            benchmark::DoNotOptimize(transcript);
        }
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ArchiveListOverBareSideBySide(benchmark::State& state) {
    Archive& archive = Archive::shared();
    MeetingFolderArchive store(archive.root);
    double ours = 0, plain = 0;
    std::size_t listed = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto records = store.list();
        ours += secondsSince(start);
        listed = records.size();
        benchmark::DoNotOptimize(records);
        start = std::chrono::steady_clock::now();
        bare(archive);
        plain += secondsSince(start);
    }
    if (listed != std::size_t(kMeetings)) state.SkipWithError("not every meeting was listed");
    const double runs = double(state.iterations());
    state.counters["list_ms"] = ours / runs * 1000;
    state.counters["bare_ms"] = plain / runs * 1000;
    state.counters["ratio"] = ours / plain;
}
BENCHMARK(BM_ArchiveListOverBareSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(sivo::bench::minTime(2));

}  // namespace
