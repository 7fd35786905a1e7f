#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/meeting/MeetingManifest.h"
#include "platform/audio/AudioCapture.h"
#include "platform/audio/SystemAudioCapture.h"
#include "platform/base/Dates.h"
#include "platform/base/MainLoop.h"
#include "shell/meeting/MeetingFolderLayout.h"
#include "shell/meeting/MeetingPCMWriter.h"
#include "shell/ports/MeetingRecorder.h"

namespace sivo::meeting {

// Records one meeting at a time in the input method: the input menu's meeting item
// and the meeting hot key toggle it. Starting asks the capture-source picker what
// to record, checks the microphone permission, creates the meeting folder with its
// manifest, and writes one track per source on one time grid from the captures
// (the computer's audio first, then the microphone, at 48 kHz). While it records,
// the meeting chip shows the source and the elapsed time, once a second. Stopping
// completes the manifest, then prepares the audio in the background (stems, digests,
// the echo-cancelled microphone) and hands the folder to the processing queue.
// Installed as the process's recorder; the first use has the queue resume the
// meetings left unfinished. Main thread only.
class MeetingRecorder final : public sivo::MeetingRecorder {
public:
    enum class Phase { idle, recording };

    // What the recorder records with, where, and how it prepares a stopped meeting;
    // tests give their own. Missing parts are the program's own, made on first use.
    struct Parts {
        std::function<std::unique_ptr<AudioCapture>()> makeMicrophone;
        std::function<std::unique_ptr<SystemAudioCapture>()> makeSystemAudio;
        std::filesystem::path meetingsRoot;
        // Runs the preparation of a stopped meeting away from the main thread (the
        // media workers).
        std::function<void(std::function<void()> work)> background;
    };

    static constexpr const char* startTitle = "开始会议录音…";
    static constexpr const char* stopTitle = "结束会议录音";
    static constexpr const char* deniedMessage = "麦克风权限被拒：系统设置 → 隐私与安全性 → 麦克风，勾选 Sivo";
    static constexpr const char* savedMessage = "录音已保存，正在处理…";
    static constexpr const char* stateSaveFailedPrefix = "⚠ 录音状态保存失败：";
    static constexpr const char* preparationFailedMessage = "⚠ 处理失败，录音已保存";
    static constexpr std::chrono::milliseconds kNoticeDuration{3000};
    static constexpr std::chrono::milliseconds kWarningDuration{6000};
    static constexpr std::int64_t kNearTwoHoursSeconds = 6600;
    static constexpr std::int64_t kTwoHoursSeconds = 7200;

    explicit MeetingRecorder(Parts parts = {});
    ~MeetingRecorder() override;
    MeetingRecorder(const MeetingRecorder&) = delete;
    MeetingRecorder& operator=(const MeetingRecorder&) = delete;

    // "开始会议录音…"; while recording "结束会议录音 · 麦克风（0:12:07）".
    std::string menuTitle() const override;
    // Stops a recording; otherwise closes an open picker, or opens it.
    void toggle() override;
    // Creates the meetings folder when missing and opens it.
    void openFolder() override;

    Phase phase() const { return phase_; }
    // What the picker's choice calls: starts a recording of `selection` once the
    // microphone may be used. Ignored while recording.
    void start(MeetingCaptureSelection selection);

    // The menu item's title: in `phase`, for a recording of `selection` (nothing when
    // the recording's details are gone) that has run `elapsedMilliseconds`.
    static std::string titleFor(Phase phase, std::optional<MeetingCaptureSelection> selection,
                                std::int64_t elapsedMilliseconds);
    // The chip's text for a recording: its source and time, and past 6600 s and
    // 7200 s the warnings that a long recording tells apart speakers less well.
    static std::string chipText(MeetingCaptureSelection selection, std::int64_t elapsedMilliseconds);

    // Where meetings live (~/Library/Sivo/Meetings) and how their folders are dated.
    static const std::filesystem::path& meetingsRoot() { return MeetingFolderLayout::meetingsRoot(); }
    static std::string folderDate(SystemTime start) { return MeetingFolderLayout::folderDate(start); }

    // The running recording's folder (tests and tools).
    std::optional<std::filesystem::path> recordingFolder() const;

private:
    // One running recording.
    struct CaptureSession {
        MeetingCaptureSelection selection;
        SystemTime startedAt;
        std::filesystem::path folder;
        std::filesystem::path workFolder;
        MeetingManifest manifest;
        std::shared_ptr<MeetingPCMWriter> microphoneWriter;
        std::shared_ptr<MeetingPCMWriter> systemWriter;
    };

    void touch() const;
    void launch(MeetingCaptureSelection selection);
    void finish();
    void startClock();
    void scheduleTick();
    void refreshChip();
    std::int64_t elapsedMilliseconds() const;
    const std::filesystem::path& root() const;
    // Stems, digests and the echo-cancelled microphone of a stopped meeting, then
    // the hand-over to the queue; a failure is recorded in its manifest and shown.
    static void prepareForProcessing(const CaptureSession& session);

    Parts parts_;
    mutable bool touched_ = false;
    std::unique_ptr<AudioCapture> microphoneCapture_;
    std::unique_ptr<SystemAudioCapture> systemCapture_;
    Phase phase_ = Phase::idle;
    std::optional<CaptureSession> capture_;
    LoopHandle clock_;
    std::shared_ptr<MeetingRecorder*> self_;  // weak handle for callbacks and the clock
};

}  // namespace sivo::meeting
