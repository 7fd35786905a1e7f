#include "shell/meeting/MeetingProcessingRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "cloud/AccountTokenStore.h"
#include "cloud/ChatCompletions.h"
#include "cloud/GatewayError.h"
#include "cloud/MeetingSummarizer.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/RegularFile.h"
#include "platform/base/Text.h"
#include "platform/base/WorkerPool.h"
#include "platform/ipc/Workspace.h"
#include "platform/net/HttpTransport.h"
#include "shell/enginehost/LexiconSync.h"
#include "shell/meeting/MeetingAEC.h"
#include "shell/meeting/MeetingAudioFiles.h"
#include "shell/meeting/MeetingChipPanel.h"
#include "shell/meeting/MeetingFolderLayout.h"
#include "shell/meeting/MeetingManifestStore.h"
#include "shell/meeting/MeetingProcessingQueue.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using Job = MeetingJobClient::Job;
using State = MeetingJobClient::State;
using Phase = MeetingProcessingPhase;

constexpr auto kFailureChip = std::chrono::seconds(6);
constexpr auto kPublishedChip = std::chrono::seconds(4);
// A published transcript is read back whole for a new summary.
constexpr std::size_t kTranscriptReadLimit = 64u << 20;

Error jobError(std::int64_t status, std::string message) {
    return MeetingJobError{status, std::move(message)}.toError();
}

bool isDirectory(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The size of the regular file at `relative` below `folder`, reached without a
// link; 0 for anything else.
std::uintmax_t regularSizeBelow(const fs::path& folder, const fs::path& relative) {
    const int fd = RegularFile::openBelow(folder, relative);
    if (fd < 0) return 0;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    return known ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

bool isRegularBelow(const fs::path& folder, const fs::path& relative) {
    const int fd = RegularFile::openBelow(folder, relative);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The minutes open in the user's default application; only our own regular
// file is handed over.
void openMinutes(const fs::path& note) {
    struct stat st {};
    if (::lstat(note.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    Workspace::shared().open(note);
}

}  // namespace

// ---------------------------------------------------------------------------
// The strand and the waits.

void MeetingProcessingRun::Strand::async(std::function<void()> task) {
    std::lock_guard guard(lock_);
    if (queue_) queue_->async(std::move(task));
}

void MeetingProcessingRun::Strand::close() {
    std::lock_guard guard(lock_);
    queue_ = nullptr;
}

// A sleep on the main loop's clock that an interruption ends early. Main thread
// only, apart from its creation.
struct MeetingProcessingRun::SleepTimer {
    LoopHandle handle;
    bool fired = false;
    std::function<void(Result<void>)> deliver;

    void fire(Result<void> outcome) {
        if (fired) return;
        fired = true;
        handle.cancel();
        auto delivery = std::move(deliver);
        deliver = nullptr;
        delivery(std::move(outcome));
    }
};

MeetingProcessingRun::MeetingProcessingRun(Kind kind, fs::path folder, std::shared_ptr<Strand> strand,
                                           Settings settings,
                                           std::function<void(const std::shared_ptr<MeetingProcessingRun>&)> onEnd)
    : kind_(kind),
      folder_(std::move(folder)),
      strand_(std::move(strand)),
      settings_(std::move(settings)),
      onEnd_(std::move(onEnd)) {}

template <class T>
void MeetingProcessingRun::onNetwork(std::function<Result<T>(const CancellationToken&)> work, Then<T> then) {
    auto strand = strand_;
    WorkerPool::shared(WorkerPool::Purpose::network)
        .post(
            [strand, token = cancel_.token(), work = std::move(work), then](const CancellationToken& stopping) {
                auto outcome = std::make_shared<Result<T>>(work(CancellationToken::either(token, stopping)));
                strand->async([then, outcome] { then(std::move(*outcome)); });
            },
            [strand, then] { strand->async([then] { then(Result<T>(cancelledError())); }); });
}

template <class T>
void MeetingProcessingRun::retrying(int attempts, double delay, std::function<Result<T>(const CancellationToken&)> work,
                                    Then<T> then) {
    if (attempts <= 0) return then(Result<T>(jobError(0, "会议请求失败")));
    auto self = shared_from_this();
    onNetwork<T>(work, [self, attempts, delay, work, then](Result<T> outcome) {
        if (outcome.ok() || !isPassing(outcome.error()) || attempts == 1) return then(std::move(outcome));
        self->sleep(delay, [self, attempts, delay, work, then](Result<void> slept) {
            if (!slept) return then(Result<T>(slept.error()));
            self->retrying<T>(attempts - 1, std::min(delay * 2, longestRetryDelay), work, then);
        });
    });
}

void MeetingProcessingRun::sleep(double seconds, Then<void> then) {
    if (settings_.onSleep) settings_.onSleep(seconds);
    if (cancel_.isCancelled()) return then(cancelledError());
    auto timer = std::make_shared<SleepTimer>();
    timer->deliver = [strand = strand_, then](Result<void> outcome) {
        strand->async([then, outcome] { then(outcome); });
    };
    sleeping_ = timer;
    MainLoop::main().post([timer, seconds] {
        if (timer->fired) return;
        timer->handle = MainLoop::main().postAfter(seconds, [timer] { timer->fire({}); });
    });
}

void MeetingProcessingRun::summarize(std::string transcript, Then<std::string> then) {
    auto config = ChatCompletions::Config::fromAccount();
    if (!config) return then(Result<std::string>(jobError(401, "未登录 Sivo 账号")));
    // The lexicon belongs to the main thread, like every other reader of the
    // user's files; the request itself runs on the network workers.
    MainLoop::main().post(
        [strand = strand_, config = *config, transcript = std::move(transcript), token = cancel_.token(), then] {
            MeetingSummarizer(config).summarize(
                transcript, LexiconSync::loadLexicon(), token,
                [strand, then](Result<std::string> minutes) { strand->async([then, minutes] { then(minutes); }); });
        });
}

void MeetingProcessingRun::interrupt() {
    cancel_.cancel();
    if (auto timer = sleeping_.lock()) {
        MainLoop::main().post([timer] { timer->fire(cancelledError()); });
    }
}

// ---------------------------------------------------------------------------
// Failures, saves and the end of a run.

bool MeetingProcessingRun::isPassing(const Error& error) {
    if (GatewayError::from(error)) return false;
    if (auto job = MeetingJobError::from(error)) return !(job->statusCode >= 1 && job->statusCode <= 499);
    return true;
}

MeetingProcessingPhase MeetingProcessingRun::phaseFor(const Error& error, bool preserving) {
    const Phase passing = preserving ? Phase::publishing : Phase::failedRetryable;
    if (auto gateway = GatewayError::from(error)) {
        if (gateway->statusCode == 402) return Phase::waitingForCredit;
        if (gateway->statusCode == 401) return Phase::waitingForLogin;
        return Phase::failedTerminal;
    }
    if (auto job = MeetingJobError::from(error)) {
        const std::int64_t status = job->statusCode;
        if (status == 404 || status == 409 || status == 410 || status == 429) return Phase::failedRetryable;
        if (status == 401) return Phase::waitingForLogin;
        if (status == 402) return Phase::waitingForCredit;
        if (status == 0 || status >= 500) return passing;
        return Phase::failedTerminal;
    }
    if (error.domain == kHttpErrorDomain) return passing;
    return Phase::failedTerminal;
}

void MeetingProcessingRun::markFailure(const fs::path& folder, const Error& error, bool preserving) {
    auto manifest = MeetingManifestStore::load(folder);
    if (!manifest) return;
    if (manifest->processing) {
        manifest->processing->phase = phaseFor(error, preserving);
        manifest->processing->error = error.message;
    }
    (void)MeetingManifestStore::save(*manifest, folder);
    MainLoop::main().post([] { MeetingChipPanel::shared().flash("⚠ 处理失败，录音已保存", kFailureChip); });
}

Result<fs::path> MeetingProcessingRun::makeWorkFolder(const fs::path& folder, const Uuid& attempt) {
    const fs::path parent = folder / MeetingFolderLayout::workFolderName;
    const fs::path work = MeetingFolderLayout::workFolder(folder, attempt);
    for (const fs::path& step : {parent, work}) {
        if (::mkdir(step.c_str(), 0700) == 0 || (errno == EEXIST && isDirectory(step))) continue;
        const int number = errno;
        return Error{"NSPOSIXErrorDomain", number,
                     "未能创建文件夹“" + step.filename().string() + "”：" + std::strerror(number)};
    }
    return work;
}

void MeetingProcessingRun::savePhase(Phase phase) {
    if (manifest_->processing) {
        manifest_->processing->phase = phase;
        manifest_->processing->error.reset();
    }
    (void)MeetingManifestStore::save(*manifest_, folder_);
}

void MeetingProcessingRun::finish() {
    if (manifest_->processing) {
        manifest_->processing->phase = Phase::completed;
        manifest_->processing->error.reset();
        manifest_->processing->retryAfter.reset();
    }
    (void)MeetingManifestStore::save(*manifest_, folder_);
    if (manifest_->processing) {
        std::error_code ignored;
        fs::remove_all(MeetingFolderLayout::workFolder(folder_, manifest_->processing->id), ignored);
    }
}

void MeetingProcessingRun::fail(const Error& error, bool preserving) {
    // Cancelled without being interrupted: the program is ending and its workers
    // stopped. The meeting stays where it is and the next start resumes it.
    if (!(isCancelledError(error) && !cancel_.isCancelled())) markFailure(folder_, error, preserving);
    end();
}

void MeetingProcessingRun::end() {
    if (ended_) return;
    ended_ = true;
    auto onEnd = std::move(onEnd_);
    if (onEnd) onEnd(shared_from_this());
}

void MeetingProcessingRun::start() {
    if (kind_ == Kind::process) {
        process();
    } else {
        regenerate();
    }
}

// ---------------------------------------------------------------------------
// The processing run.

void MeetingProcessingRun::process() {
    auto loaded = MeetingManifestStore::load(folder_);
    if (!loaded || !loaded->processing) return end();
    manifest_ = std::move(*loaded);
    const MeetingProcessingAttempt& attempt = *manifest_->processing;

    if (attempt.cloudJobID && attempt.resultHash && attempt.publishedGeneration) return acknowledgeOnly();

    if (!AccountTokenStore::read()) {
        savePhase(Phase::waitingForLogin);
        return end();
    }

    bool folderGone = false;
    auto tracks = prepareTracks(folderGone);
    if (folderGone) return end();
    if (!tracks) return fail(tracks.error());
    tracks_ = std::move(*tracks);

    auto self = shared_from_this();
    if (manifest_->processing->cloudJobID) {
        jobID_ = *manifest_->processing->cloudJobID;
        return retrying<Job>(
            settings_.attempts, firstRetryDelay,
            [id = jobID_](const CancellationToken& t) { return MeetingJobClient::statusBlocking(id, t); },
            [self](Result<Job> job) {
                if (!job) return self->fail(job.error());
                if (job->state != State::failed || !job->retryable) return self->continueWithJob(*job);
                self->retrying<Job>(
                    self->settings_.attempts, firstRetryDelay,
                    [id = self->jobID_](const CancellationToken& t) { return MeetingJobClient::retryBlocking(id, t); },
                    [self](Result<Job> retried) {
                        if (!retried) return self->fail(retried.error());
                        self->continueWithJob(*retried);
                    });
            });
    }

    savePhase(Phase::creatingJob);
    std::vector<MeetingJobClient::TrackDeclaration> declarations;
    for (const auto& track : tracks_) declarations.push_back(track.declaration);
    const MeetingMode mode = manifest_->captureSelection() == MeetingCaptureSelection::microphoneAndSystemAudio
                                 ? MeetingMode::online
                                 : MeetingMode::onsite;
    retrying<Job>(
        settings_.attempts, firstRetryDelay,
        [meeting = manifest_->id(), attempt = manifest_->processing->id, mode,
         declarations](const CancellationToken& t) {
            return MeetingJobClient::createBlocking(meeting, attempt, mode, declarations, t);
        },
        [self](Result<Job> job) {
            if (!job) return self->fail(job.error());
            // No run may go on with a job that the file does not name.
            self->manifest_->processing->cloudJobID = job->id;
            self->jobID_ = job->id;
            if (auto saved = MeetingManifestStore::save(*self->manifest_, self->folder_); !saved)
                return self->fail(saved.error());
            self->continueWithJob(*job);
        });
}

void MeetingProcessingRun::acknowledgeOnly() {
    auto self = shared_from_this();
    const auto& attempt = *manifest_->processing;
    retrying<void>(
        settings_.attempts, firstRetryDelay,
        [id = *attempt.cloudJobID, hash = *attempt.resultHash](const CancellationToken& t) {
            return MeetingJobClient::acknowledgeBlocking(id, hash, t);
        },
        [self](Result<void> acknowledged) {
            if (!acknowledged) return self->fail(acknowledged.error(), true);
            self->finish();
            self->end();
        });
}

Result<std::vector<MeetingProcessingRun::UploadTrack>> MeetingProcessingRun::prepareTracks(bool& folderGone) {
    if (!manifest_->processing || !manifest_->durationMilliseconds || *manifest_->durationMilliseconds < 1)
        return jobError(0, "会议录音元数据不完整");
    if (!isDirectory(folder_)) {
        folderGone = true;
        return jobError(0, "会议文件夹已不存在");
    }
    auto work = makeWorkFolder(folder_, manifest_->processing->id);
    if (!work) return work.error();

    const auto sources = sivo::sources(manifest_->captureSelection());
    const bool withSystemAudio =
        std::find(sources.begin(), sources.end(), MeetingAudioSource::systemAudio) != sources.end();

    // A recording whose preparation failed still has its capture files: make the
    // stems from them now, or every later run would find them missing.
    bool stemsMissing = manifest_->stems.empty();
    for (MeetingAudioSource source : sources)
        stemsMissing = stemsMissing || !fs::exists(folder_ / permanentFileName(source));
    if (stemsMissing && fs::exists(*work / MeetingFolderLayout::microphoneCapture) && settings_.prepareRecording) {
        if (auto prepared = settings_.prepareRecording(folder_, *manifest_); !prepared) return prepared.error();
    }

    // A stem is read only as a regular file of its own folder: a link or anything
    // else in its place is an empty stem, never decoded or uploaded.
    for (MeetingAudioSource source : sources) {
        if (!isRegularBelow(folder_, permanentFileName(source)))
            return jobError(0, std::string(permanentFileName(source)) + " 为空");
    }

    std::vector<std::pair<MeetingAudioSource, fs::path>> files;
    if (withSystemAudio) {
        auto clean = ensureCleanMicrophone(*work);
        if (!clean) return clean.error();
        files.emplace_back(MeetingAudioSource::microphone, *clean);
        files.emplace_back(MeetingAudioSource::systemAudio,
                           folder_ / permanentFileName(MeetingAudioSource::systemAudio));
    } else {
        files.emplace_back(MeetingAudioSource::microphone, folder_ / permanentFileName(MeetingAudioSource::microphone));
    }

    const double declared = std::max(double(*manifest_->durationMilliseconds) / 1000.0, 0.001);
    std::vector<UploadTrack> tracks;
    for (const auto& [source, file] : files) {
        const auto size = regularSizeBelow(folder_, file.lexically_relative(folder_));
        if (size < 1) return jobError(0, std::string(permanentFileName(source)) + " 为空");
        auto digest = MeetingAudioFiles::sha256(file);
        if (!digest) return digest.error();
        tracks.push_back(
            UploadTrack{source, file,
                        MeetingJobClient::TrackDeclaration{source, "audio/mp4", static_cast<std::int64_t>(size),
                                                           *digest, declared, true}});
    }
    return tracks;
}

Result<fs::path> MeetingProcessingRun::ensureCleanMicrophone(const fs::path& work) {
    const fs::path clean = work / MeetingFolderLayout::echoCancelledM4A;
    if (fs::exists(clean)) return clean;
    const fs::path microphone = work / MeetingFolderLayout::microphoneRetry;
    const fs::path systemAudio = work / MeetingFolderLayout::systemAudioRetry;
    const fs::path cancelled = work / MeetingFolderLayout::echoCancelledPCM;
    if (auto decoded =
            MeetingAudioFiles::decodePCM(folder_ / permanentFileName(MeetingAudioSource::microphone), microphone);
        !decoded)
        return decoded.error();
    if (auto decoded =
            MeetingAudioFiles::decodePCM(folder_ / permanentFileName(MeetingAudioSource::systemAudio), systemAudio);
        !decoded)
        return decoded.error();
    if (auto processed = MeetingAEC::process(systemAudio, microphone, cancelled); !processed) return processed.error();
    if (auto encoded = MeetingAudioFiles::encodeM4A(cancelled, clean); !encoded) return encoded.error();
    for (const fs::path& leftover : {microphone, systemAudio, cancelled}) {
        std::error_code ignored;
        fs::remove(leftover, ignored);
    }
    return clean;
}

void MeetingProcessingRun::continueWithJob(const Job& job) {
    if (job.state == State::awaitingUpload) {
        savePhase(Phase::uploading);
        return upload(0);
    }
    wait(job);
}

void MeetingProcessingRun::upload(std::size_t index) {
    if (index == tracks_.size()) return commit();
    auto self = shared_from_this();
    const UploadTrack& track = tracks_[index];
    retrying<MeetingJobClient::UploadAuthorization>(
        settings_.attempts, firstRetryDelay,
        [id = jobID_, source = track.source](const CancellationToken& t) {
            return MeetingJobClient::uploadAuthorizationBlocking(id, source, t);
        },
        [self, index](Result<MeetingJobClient::UploadAuthorization> grant) {
            if (!grant) return self->fail(grant.error());
            // One grant per track: the upload's retries reuse it.
            self->retrying<void>(
                self->settings_.attempts, firstRetryDelay,
                [file = self->tracks_[index].file, grant = *grant](const CancellationToken& t) {
                    return MeetingJobClient::uploadBlocking(file, grant, t);
                },
                [self, index](Result<void> uploaded) {
                    if (!uploaded) return self->fail(uploaded.error());
                    self->upload(index + 1);
                });
        });
}

void MeetingProcessingRun::commit() {
    auto self = shared_from_this();
    retrying<Job>(
        settings_.attempts, firstRetryDelay,
        [id = jobID_](const CancellationToken& t) { return MeetingJobClient::commitBlocking(id, t); },
        [self](Result<Job> job) {
            if (!job) return self->fail(job.error());
            self->wait(*job);
        });
}

void MeetingProcessingRun::wait(const Job& job) {
    savePhase(Phase::transcribing);
    auto self = shared_from_this();
    waitUntilTerminal(job, firstPollDelay, [self](Result<Job> finished) {
        if (!finished) return self->fail(finished.error());
        switch (finished->state) {
            case State::ready: return self->fetchResult();
            case State::cleaning:
            case State::cleaned: return self->fail(jobError(410, "云端结果已过期，请重新转写录音"));
            case State::failed:
                return self->fail(
                    jobError(finished->retryable ? 503 : 422, finished->errorCode.value_or("会议转写失败")));
            case State::awaitingUpload:
            case State::queued:
            case State::transcribing: break;
        }
        self->fail(jobError(503, "会议任务未到终态"));
    });
}

void MeetingProcessingRun::waitUntilTerminal(Job job, double delay, Then<Job> then) {
    if (job.state != State::queued && job.state != State::transcribing) return then(std::move(job));
    auto self = shared_from_this();
    sleep(delay, [self, id = job.id, delay, then](Result<void> slept) {
        if (!slept) return then(Result<Job>(slept.error()));
        self->retrying<Job>(
            self->settings_.attempts, firstRetryDelay,
            [id](const CancellationToken& t) { return MeetingJobClient::statusBlocking(id, t); },
            [self, delay, then](Result<Job> polled) {
                if (!polled) return then(std::move(polled));
                self->waitUntilTerminal(std::move(*polled), std::min(delay * pollGrowth, longestPollDelay), then);
            });
    });
}

void MeetingProcessingRun::fetchResult() {
    auto self = shared_from_this();
    retrying<MeetingJobClient::JobResult>(
        settings_.attempts, firstRetryDelay,
        [id = jobID_](const CancellationToken& t) { return MeetingJobClient::resultBlocking(id, t); },
        [self](Result<MeetingJobClient::JobResult> result) {
            if (!result) return self->fail(result.error());
            self->manifest_->processing->resultHash = result->resultHash;
            self->savePhase(Phase::mergingTranscript);
            auto transcript = MeetingProcessingQueue::transcript(*result, *self->manifest_);
            if (!transcript) return self->fail(transcript.error());
            transcript->removeResidualEcho();
            if (!self->manifest_->endedAt) return self->fail(jobError(0, "会议缺少结束时间"));
            self->writeMinutes(transcript->markdown(*self->manifest_->endedAt), result->resultHash);
        });
}

void MeetingProcessingRun::writeMinutes(std::string transcript, std::string resultHash) {
    savePhase(Phase::summarizing);
    auto self = shared_from_this();
    summarize(transcript, [self, transcript, resultHash](Result<std::string> minutes) {
        if (!minutes) return self->fail(minutes.error());
        self->publishAndAcknowledge(transcript, *minutes, resultHash);
    });
}

void MeetingProcessingRun::publishAndAcknowledge(const std::string& transcript, const std::string& minutes,
                                                 std::string resultHash) {
    savePhase(Phase::publishing);
    auto published = MeetingGenerationPublisher::publish(transcript, minutes, *manifest_, folder_);
    if (!published) return fail(published.error());
    auto self = shared_from_this();
    retrying<void>(
        settings_.attempts, firstRetryDelay,
        [id = jobID_, resultHash](const CancellationToken& t) {
            return MeetingJobClient::acknowledgeBlocking(id, resultHash, t);
        },
        [self, note = published->noteURL](Result<void> acknowledged) {
            // The generation stays published; the next run only acknowledges it.
            if (!acknowledged) return self->fail(acknowledged.error());
            self->finish();
            MainLoop::main().post([note] {
                MeetingChipPanel::shared().flash("纪要已生成", kPublishedChip);
                openMinutes(note);
            });
            self->end();
        });
}

// ---------------------------------------------------------------------------
// The regeneration run.

void MeetingProcessingRun::regenerate() {
    auto loaded = MeetingManifestStore::load(folder_);
    if (!loaded || !loaded->activeGeneration) return end();
    manifest_ = std::move(*loaded);
    const fs::path file = MeetingFolderLayout::generationFolder(folder_, *manifest_->activeGeneration) /
                          MeetingFolderLayout::transcriptFileName;
    const fs::path relative = file.lexically_relative(folder_);
    if (!AccountTokenStore::read() || !ChatCompletions::Config::fromAccount()) {
        savePhase(Phase::waitingForLogin);
        return end();
    }
    std::error_code error;
    auto text = AtomicFile::readBelow(folder_, relative, error, kTranscriptReadLimit);
    if (!text) {
        return fail(
            Error{"NSCocoaErrorDomain", 260, "未能打开文件“" + file.filename().string() + "”：" + error.message()});
    }
    if (!text::isValidUtf8(*text)) {
        return fail(
            Error{"NSCocoaErrorDomain", 261, "未能打开文件“" + file.filename().string() + "”，因为文本编码不适用。"});
    }
    savePhase(Phase::summarizing);
    auto self = shared_from_this();
    summarize(*text, [self, transcript = *text](Result<std::string> minutes) {
        if (!minutes) return self->fail(minutes.error());
        self->savePhase(Phase::publishing);
        auto published = MeetingGenerationPublisher::publish(transcript, *minutes, *self->manifest_, self->folder_);
        if (!published) return self->fail(published.error());
        if (self->manifest_->processing) {
            self->manifest_->processing->phase = Phase::completed;
            self->manifest_->processing->publishedGeneration = published->number;
            if (auto saved = MeetingManifestStore::save(*self->manifest_, self->folder_); !saved)
                return self->fail(saved.error());
        }
        MainLoop::main().post([note = published->noteURL] { openMinutes(note); });
        self->end();
    });
}

}  // namespace sivo
