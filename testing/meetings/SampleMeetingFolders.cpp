#include "testing/meetings/SampleMeetingFolders.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "core/meeting/MeetingManifest.h"
#include "platform/base/Dates.h"
#include "platform/base/Uuid.h"
#include "testing/meetings/SampleMeetings.h"

namespace sivo::testing {

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// A SHA-256 look-alike of 64 hexadecimal digits; the archive only lists the stems.
std::string digest(const std::string& seed) {
    std::string out;
    unsigned value = 2166136261u;
    for (char c : seed) value = (value ^ static_cast<unsigned char>(c)) * 16777619u;
    while (out.size() < 64) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", value);
        out += hex;
        value = value * 1103515245u + 12345u;
    }
    return out;
}

const char* kTopics[] = {"产品周会", "语音输入复盘", "发布评审", "设计走查", "客户访谈",
                         "季度规划", "性能专项",     "招聘同步", "运营周报", "技术分享"};

}  // namespace

std::string SampleMeetingFolders::minutes(const std::string& title, int conclusions, int actions) {
    std::string text = "# " + title + "\n\n本次会议围绕" + title + "展开，共 5 人参加，记录了主要的讨论和结论。\n";
    if (conclusions > 0) {
        text += "\n## 结论与决定\n";
        for (int i = 1; i <= conclusions; ++i) text += "- 第 " + std::to_string(i) + " 项结论：按计划推进\n";
    }
    text += "\n## 讨论要点\n- 回顾了上周的进展\n- 讨论了下一步的安排\n";
    text += "\n## 待办\n";
    if (actions == 0) text += "- 暂无待办\n";
    for (int i = 1; i <= actions; ++i)
        text += "- [ ] 成员 " + std::to_string(i) + "：完成第 " + std::to_string(i) + " 项事务\n";
    return text;
}

fs::path SampleMeetingFolders::write(const fs::path& root, const Sample& sample) {
    const SystemTime start = dates::parseLocal(sample.startedAt, "yyyy-MM-dd HH:mm").value_or(SystemTime{});
    const fs::path folder = root / (dates::formatLocal(start, "yyyy-MM-dd HHmmss") + "-" + sample.tag);
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    std::vector<MeetingStem> stems;
    if (sample.stems) {
        const std::string bytes = "stem of " + sample.tag;
        writeText(folder / "麦克风.m4a", bytes);
        stems.push_back({MeetingAudioSource::microphone, "麦克风.m4a", 48000, 1,
                         static_cast<std::int64_t>(bytes.size()), digest(bytes)});
    }
    const fs::path documents = sample.published ? folder / "generations" / "000001" : folder;
    if (sample.minutes) writeText(documents / "纪要.md", *sample.minutes);
    if (sample.transcript) writeText(documents / "逐字稿.md", *sample.transcript);
    std::optional<MeetingProcessingAttempt> attempt;
    if (sample.phase) {
        attempt = MeetingProcessingAttempt{};
        attempt->id = Uuid::random();
        attempt->phase = *sample.phase;
        if (isFailed(*sample.phase)) attempt->error = "网络连接中断";
        if (sample.published && (sample.minutes || sample.transcript)) attempt->publishedGeneration = 1;
    }
    std::optional<SystemTime> end;
    if (sample.durationMilliseconds) end = start + std::chrono::milliseconds(*sample.durationMilliseconds);
    const std::optional<std::int64_t> generation =
        sample.published && (sample.minutes || sample.transcript) ? std::optional<std::int64_t>(1) : std::nullopt;
    MeetingManifest manifest(Uuid::random(), sample.capture, start, end, sample.durationMilliseconds, stems, attempt,
                             generation, {}, false);
    writeText(folder / "meeting.json", manifest.encode());
    ::chmod((folder / "meeting.json").c_str(), 0600);
    return folder;
}

std::vector<fs::path> SampleMeetingFolders::writeArchive(const fs::path& root, int count) {
    using Phase = MeetingProcessingPhase;
    const std::optional<Phase> phases[] = {
        Phase::completed,      Phase::completed,         Phase::summarizing,  Phase::failedRetryable,
        Phase::completed,      Phase::waitingForCredit,  Phase::uploading,    std::nullopt,
        Phase::failedTerminal, Phase::waitingForLogin,   Phase::transcribing, Phase::completed,
        Phase::preparingAudio, Phase::mergingTranscript, Phase::publishing,   Phase::creatingJob};
    std::vector<fs::path> out;
    const SystemTime newest = dates::parseLocal("2025-03-28 09:30", "yyyy-MM-dd HH:mm").value_or(SystemTime{});
    for (int i = 0; i < count; ++i) {
        Sample sample;
        const SystemTime start = newest - std::chrono::hours(24 * i + (i % 3) * 2);
        sample.startedAt = dates::formatLocal(start, "yyyy-MM-dd HH:mm");
        char tag[9];
        std::snprintf(tag, sizeof tag, "%08x", 0x5a3c0000u + static_cast<unsigned>(i));
        sample.tag = tag;
        sample.phase = phases[static_cast<std::size_t>(i) % std::size(phases)];
        sample.capture =
            i % 2 ? MeetingCaptureSelection::microphone : MeetingCaptureSelection::microphoneAndSystemAudio;
        if (i % 5 == 4) sample.durationMilliseconds.reset();
        const std::string topic = kTopics[static_cast<std::size_t>(i) % std::size(kTopics)];
        const bool finished = sample.phase == Phase::completed || (sample.phase && isFailed(*sample.phase) && i % 2);
        if (finished) {
            sample.minutes = i == 0 ? SampleMeetings::weeklyMinutes() : minutes(topic, i % 4, (i * 3) % 6);
            sample.transcript = SampleMeetings::transcript();
        } else if (sample.phase == Phase::publishing || sample.phase == Phase::summarizing) {
            sample.transcript = SampleMeetings::transcript();
        }
        out.push_back(write(root, sample));
    }
    return out;
}

}  // namespace sivo::testing
