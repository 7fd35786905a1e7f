#include "shell/meeting/MeetingRecorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/meeting/MeetingTranscript.h"
#include "platform/base/SystemLog.h"
#include "platform/base/Uuid.h"
#include "platform/base/WorkerPool.h"
#include "platform/ipc/Workspace.h"
#include "shell/meeting/MeetingAudioEpoch.h"
#include "shell/meeting/MeetingAudioPreparation.h"
#include "shell/meeting/MeetingCapturePickerPanel.h"
#include "shell/meeting/MeetingChipPanel.h"
#include "shell/meeting/MeetingManifestStore.h"
#include "shell/meeting/MeetingProcessingQueue.h"

namespace sivo::meeting {

namespace fs = std::filesystem;
using Layout = MeetingFolderLayout;

namespace {

constexpr int kSampleRate = 48000;

bool includesSystemAudio(MeetingCaptureSelection selection) {
    const auto recorded = sources(selection);
    return std::find(recorded.begin(), recorded.end(), MeetingAudioSource::systemAudio) != recorded.end();
}

void flash(const std::string& text, std::chrono::milliseconds duration) {
    MeetingChipPanel::shared().flash(text, duration);
}

// Removes a meeting folder that a failed start made: only a real folder directly
// under the meetings root, without following a link that stands in its place.
void removeStartedFolder(const fs::path& root, const fs::path& folder) {
    if (folder.parent_path() != root || folder.filename().empty() || folder.filename().string().front() == '.') return;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    std::error_code ignored;
    fs::remove_all(folder, ignored);  // links inside are removed, never followed
}

}  // namespace

MeetingRecorder::MeetingRecorder(Parts parts)
    : parts_(std::move(parts)), self_(std::make_shared<MeetingRecorder*>(this)) {}

MeetingRecorder::~MeetingRecorder() {
    clock_.cancel();
    // A recording still running when the program ends stops writing; its folder
    // keeps the start manifest and the capture files.
    if (microphoneCapture_) microphoneCapture_->stop();
    if (systemCapture_ && systemCapture_->isRunning()) {
        systemCapture_->tearDown();
        systemCapture_->markNotRunning();
    }
    if (capture_) {
        capture_->microphoneWriter->stop();
        if (capture_->systemWriter) capture_->systemWriter->stop();
    }
}

const fs::path& MeetingRecorder::root() const {
    return parts_.meetingsRoot.empty() ? Layout::meetingsRoot() : parts_.meetingsRoot;
}

void MeetingRecorder::touch() const {
    if (touched_) return;
    touched_ = true;
    // The recorder coming up has the queue pick up what an earlier run left.
    MainLoop::main().post([] { MeetingProcessingQueue::shared().resumePending(); });
}

std::int64_t MeetingRecorder::elapsedMilliseconds() const {
    if (!capture_) return 0;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::current().now() - capture_->startedAt).count();
    return elapsed < 0 ? 0 : elapsed;
}

std::string MeetingRecorder::titleFor(Phase phase, std::optional<MeetingCaptureSelection> selection,
                                      std::int64_t elapsedMilliseconds) {
    if (phase == Phase::idle) return startTitle;
    if (!selection) return stopTitle;
    return std::string(stopTitle) + " · " + std::string(title(*selection)) + "（" +
           MeetingTranscript::duration(elapsedMilliseconds) + "）";
}

std::string MeetingRecorder::chipText(MeetingCaptureSelection selection, std::int64_t elapsedMilliseconds) {
    std::string text = std::string(title(selection)) + " " + MeetingTranscript::duration(elapsedMilliseconds);
    // Both warnings begin with an ideographic space.
    if (elapsedMilliseconds >= kTwoHoursSeconds * 1000)
        text += "　⚠ 已超两小时，角色区分可能下降";
    else if (elapsedMilliseconds >= kNearTwoHoursSeconds * 1000)
        text += "　⚠ 接近两小时";
    return text;
}

std::string MeetingRecorder::menuTitle() const {
    touch();
    return titleFor(phase_, capture_ ? std::optional(capture_->selection) : std::nullopt, elapsedMilliseconds());
}

std::optional<fs::path> MeetingRecorder::recordingFolder() const {
    if (!capture_) return std::nullopt;
    return capture_->folder;
}

void MeetingRecorder::toggle() {
    touch();
    if (phase_ == Phase::recording) {
        finish();
        return;
    }
    auto& picker = MeetingCapturePickerPanel::shared();
    if (picker.isShown()) {
        picker.hide();
        return;
    }
    std::weak_ptr<MeetingRecorder*> weak = self_;
    picker.show([weak](MeetingCaptureSelection selection) {
        if (auto self = weak.lock()) (*self)->start(selection);
    });
}

void MeetingRecorder::openFolder() {
    touch();
    std::error_code ignored;
    Layout::createPrivateFolders(root(), ignored);
    Workspace::shared().open(root());
}

void MeetingRecorder::start(MeetingCaptureSelection selection) {
    if (phase_ == Phase::recording) return;
    switch (AudioCapture::authorizationStatus()) {
        case MicrophoneAuthorization::Status::authorized: launch(selection); return;
        case MicrophoneAuthorization::Status::notDetermined: {
            std::weak_ptr<MeetingRecorder*> weak = self_;
            AudioCapture::requestAccess(
                [weak, selection] {
                    if (auto self = weak.lock()) (*self)->launch(selection);
                },
                [](const std::string& refusal) { flash("⚠ " + refusal, kWarningDuration); });
            return;
        }
        case MicrophoneAuthorization::Status::denied:
        case MicrophoneAuthorization::Status::restricted:
            flash(std::string("⚠ ") + deniedMessage, kWarningDuration);
            return;
    }
}

void MeetingRecorder::launch(MeetingCaptureSelection selection) {
    if (phase_ == Phase::recording) return;
    if (!microphoneCapture_)
        microphoneCapture_ = parts_.makeMicrophone ? parts_.makeMicrophone() : std::make_unique<AudioCapture>();
    const bool withSystemAudio = includesSystemAudio(selection);
    if (withSystemAudio && !systemCapture_)
        systemCapture_ = parts_.makeSystemAudio ? parts_.makeSystemAudio() : std::make_unique<SystemAudioCapture>();

    const SystemTime startedAt = Clock::current().now();
    const Uuid meetingID = Uuid::random();
    const fs::path folder = root() / Layout::folderName(startedAt, meetingID);
    const Uuid attemptID = Uuid::random();
    const fs::path workFolder = Layout::workFolder(folder, attemptID);

    bool createdFolder = false;
    std::shared_ptr<MeetingPCMWriter> microphoneWriter, systemWriter;
    auto fail = [&](const std::string& description) {
        microphoneCapture_->stop();
        if (systemCapture_ && systemCapture_->isRunning()) {
            systemCapture_->tearDown();
            systemCapture_->markNotRunning();
        }
        if (microphoneWriter) microphoneWriter->stop();
        if (systemWriter) systemWriter->stop();
        // Only what this start made goes: a folder of the same name from elsewhere stays.
        if (createdFolder) removeStartedFolder(root(), folder);
        flash("⚠ " + description, kWarningDuration);
    };

    std::error_code error;
    if (!Layout::createPrivateFolders(root(), error)) return fail(error.message());
    if (::mkdir(folder.c_str(), 0700) != 0) return fail(std::strerror(errno));
    createdFolder = true;
    if (!Layout::createPrivateFolders(workFolder, error)) return fail(error.message());

    MeetingManifest manifest(meetingID, selection, startedAt, std::nullopt, std::nullopt, {}, std::nullopt,
                             std::nullopt, {}, false);
    if (auto saved = MeetingManifestStore::save(manifest, folder); !saved) return fail(saved.error().message);

    // One epoch for both tracks, so their samples line up.
    const MeetingAudioEpoch epoch = MeetingAudioEpoch::now();
    auto opened = MeetingPCMWriter::open(workFolder / Layout::microphoneCapture, MeetingAudioSource::microphone, epoch,
                                         kSampleRate);
    if (!opened) return fail(opened.error().message);
    microphoneWriter = std::move(opened.value());
    if (withSystemAudio) {
        opened = MeetingPCMWriter::open(workFolder / Layout::systemAudioCapture, MeetingAudioSource::systemAudio, epoch,
                                        kSampleRate);
        if (!opened) return fail(opened.error().message);
        systemWriter = std::move(opened.value());
        if (auto started =
                systemCapture_->startMeeting([writer = systemWriter](TimedPCMChunk chunk) { writer->append(chunk); });
            !started)
            return fail(started.error().message);
    }
    if (auto started = microphoneCapture_->startMeeting(
            [writer = microphoneWriter](TimedPCMChunk chunk) { writer->append(chunk); });
        !started)
        return fail(started.error().message);

    capture_ =
        CaptureSession{selection, startedAt, folder, workFolder, std::move(manifest), microphoneWriter, systemWriter};
    phase_ = Phase::recording;
    startClock();
}

void MeetingRecorder::startClock() {
    refreshChip();
    scheduleTick();
}

void MeetingRecorder::scheduleTick() {
    std::weak_ptr<MeetingRecorder*> weak = self_;
    clock_ = MainLoop::main().postAfter(1.0, [weak] {
        auto self = weak.lock();
        if (!self) return;
        (*self)->refreshChip();
        (*self)->scheduleTick();
    });
}

void MeetingRecorder::refreshChip() {
    if (phase_ != Phase::recording || !capture_) return;
    // The recording never stops by itself, however long it runs.
    MeetingChipPanel::shared().show(chipText(capture_->selection, elapsedMilliseconds()), true);
}

void MeetingRecorder::finish() {
    if (phase_ != Phase::recording) return;
    if (!capture_) return;
    phase_ = Phase::idle;
    CaptureSession session = std::move(*capture_);
    capture_.reset();
    clock_.cancel();
    clock_ = LoopHandle();

    microphoneCapture_->stop();
    if (systemCapture_ && systemCapture_->isRunning()) {
        systemCapture_->tearDown();
        systemCapture_->markNotRunning();
    }
    const auto microphone = session.microphoneWriter->stop();
    std::optional<MeetingPCMWriter::Result> system;
    if (session.systemWriter) system = session.systemWriter->stop();

    const SystemTime endedAt = Clock::current().now();
    const Uuid attemptID = Uuid::parse(session.workFolder.filename().string()).value_or(Uuid::random());
    MeetingManifest& manifest = session.manifest;
    manifest.endedAt = endedAt;
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - session.startedAt).count();
    manifest.durationMilliseconds = duration < 0 ? 0 : duration;
    manifest.captureDiscontinuities = {{MeetingAudioSource::microphone, microphone.droppedChunks}};
    if (system) manifest.captureDiscontinuities[MeetingAudioSource::systemAudio] = system->droppedChunks;
    MeetingProcessingAttempt attempt;
    attempt.id = attemptID;
    attempt.phase = MeetingProcessingPhase::preparingAudio;
    manifest.processing = attempt;

    if (auto saved = MeetingManifestStore::save(manifest, session.folder); !saved) {
        flash(stateSaveFailedPrefix + saved.error().message, kWarningDuration);
        return;
    }
    flash(savedMessage, kNoticeDuration);
    session.microphoneWriter.reset();
    session.systemWriter.reset();
    auto work = [session] { prepareForProcessing(session); };
    if (parts_.background) {
        parts_.background(std::move(work));
    } else {
        WorkerPool::shared(WorkerPool::Purpose::media).post([work](const CancellationToken&) { work(); });
    }
}

void MeetingRecorder::prepareForProcessing(const CaptureSession& session) {
    auto prepared = MeetingAudioPreparation::prepare(session.folder, session.workFolder, session.manifest);
    if (prepared) {
        MainLoop::main().post([folder = session.folder] { MeetingProcessingQueue::shared().enqueue(folder); });
        return;
    }
    // The manifest as it was at stop, with the failure.
    MeetingManifest failed = session.manifest;
    const std::string description = prepared.error().message;
    if (failed.processing) {
        failed.processing->phase = MeetingProcessingPhase::failedRetryable;
        failed.processing->error = description;
    }
    (void)MeetingManifestStore::save(failed, session.folder);
    MainLoop::main().post([description] {
        SystemLog::write("Sivo meeting: 录音处理失败：" + description);
        flash(preparationFailedMessage, kWarningDuration);
    });
}

}  // namespace sivo::meeting
