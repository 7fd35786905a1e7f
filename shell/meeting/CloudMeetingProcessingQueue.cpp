#include "shell/meeting/CloudMeetingProcessingQueue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "cloud/AccountTokenStore.h"
#include "shell/meeting/MeetingAudioPreparation.h"
#include "shell/meeting/MeetingManifestStore.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using Phase = MeetingProcessingPhase;
using Kind = MeetingProcessingRun::Kind;

// One spelling per folder, so that "a/b" and "a/b/" are the same meeting.
fs::path folderKey(const fs::path& folder) {
    fs::path normal = folder.lexically_normal();
    if (normal.filename().empty() && normal.has_parent_path()) normal = normal.parent_path();
    return normal;
}

Error removalError(const fs::path& folder, int number) {
    return Error{"NSPOSIXErrorDomain", number,
                 "未能移除“" + folder.filename().string() + "”：" + std::strerror(number)};
}

// The meeting folder and everything in it, when it is a direct child of the
// meetings root. A link in its place is removed itself: what it points to is
// not ours to delete.
Result<void> removeMeetingFolder(const fs::path& root, const fs::path& folder) {
    const std::string name = folder.filename().string();
    if (folder.parent_path() != folderKey(root) || name.empty() || name == "." || name == "..")
        return Error{"meeting", 6, "只能删除会议文件夹中的会议：" + name};
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return removalError(folder, errno);
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(folder.c_str()) != 0) return removalError(folder, errno);
        return {};
    }
    std::error_code error;
    fs::remove_all(folder, error);
    if (error) return removalError(folder, error.value());
    return {};
}

// The recorder's preparation once more, for a recording whose preparation failed
// and left its capture files in the work folder.
Result<void> prepareCaptureFiles(const fs::path& folder, MeetingManifest& manifest) {
    if (!manifest.processing) return MeetingJobError{0, "会议录音元数据不完整"}.toError();
    auto prepared = MeetingAudioPreparation::prepare(
        folder, MeetingFolderLayout::workFolder(folder, manifest.processing->id), manifest);
    if (!prepared) return prepared.error();
    manifest = std::move(*prepared);
    return {};
}

}  // namespace

struct CloudMeetingProcessingQueue::Core : std::enable_shared_from_this<Core> {
    fs::path root;
    MeetingProcessingRun::Settings settings;
    std::shared_ptr<MeetingProcessingRun::Strand> strand;
    // Strand only.
    std::map<fs::path, std::shared_ptr<MeetingProcessingRun>> tasks;
    std::vector<std::function<void()>> idleWaiters;

    // Whether the folder may be processed: the user's own, and under a meetings
    // root that is the user's own too (others' files are never uploaded).
    bool usable(const fs::path& folder) const {
        const fs::path key = folderKey(folder);
        if (key.parent_path() == folderKey(root) && !MeetingFolderLayout::isUsersOwn(root)) return false;
        return MeetingFolderLayout::isUsersOwn(key);
    }

    // Registers and starts a run unless the folder has one.
    void start(Kind kind, const fs::path& folder) {
        const fs::path key = folderKey(folder);
        if (tasks.count(key) || !usable(key)) return;
        std::weak_ptr<Core> weak = weak_from_this();
        auto run = std::make_shared<MeetingProcessingRun>(kind, key, strand, settings,
                                                          [weak](const std::shared_ptr<MeetingProcessingRun>& ended) {
                                                              if (auto core = weak.lock()) core->forget(ended);
                                                          });
        tasks.emplace(key, run);
        // The run starts as a task of its own, after the caller's operation.
        strand->async([run] { run->start(); });
    }

    void forget(const std::shared_ptr<MeetingProcessingRun>& run) {
        auto it = tasks.find(run->folder());
        // A deleted folder's entry may already belong to a newer run.
        if (it != tasks.end() && it->second == run) tasks.erase(it);
        if (!tasks.empty()) return;
        for (auto& waiter : idleWaiters) MainLoop::main().post(std::move(waiter));
        idleWaiters.clear();
    }
};

MeetingProcessingRun::Settings CloudMeetingProcessingQueue::defaultRunSettings() {
    MeetingProcessingRun::Settings settings;
    settings.prepareRecording = prepareCaptureFiles;
    return settings;
}

CloudMeetingProcessingQueue::CloudMeetingProcessingQueue() : CloudMeetingProcessingQueue(Options{}) {}

CloudMeetingProcessingQueue::CloudMeetingProcessingQueue(Options options)
    : queue_(std::make_unique<SerialQueue>("meeting-queue")),
      strand_(std::make_shared<MeetingProcessingRun::Strand>(*queue_)),
      core_(std::make_shared<Core>()) {
    core_->root = std::move(options.meetingsRoot);
    core_->settings = std::move(options.run);
    core_->strand = strand_;
}

CloudMeetingProcessingQueue::~CloudMeetingProcessingQueue() {
    queue_->sync([core = core_] {
        for (auto& [folder, run] : core->tasks) run->interrupt();
        core->tasks.clear();
        core->idleWaiters.clear();
    });
    strand_->close();
    queue_.reset();
}

void CloudMeetingProcessingQueue::enqueue(const fs::path& folder) {
    strand_->async([core = core_, folder] { core->start(Kind::process, folder); });
}

void CloudMeetingProcessingQueue::resumePending() {
    strand_->async([core = core_] {
        if (!MeetingFolderLayout::isUsersOwn(core->root)) return;
        std::error_code error;
        for (fs::directory_iterator it(core->root, error), end; !error && it != end; it.increment(error)) {
            if (it->path().filename().string().starts_with(".")) continue;
            if (!core->usable(it->path())) continue;
            auto manifest = MeetingManifestStore::load(it->path());
            if (!manifest || !manifest->processing || !isResumable(manifest->processing->phase)) continue;
            core->start(Kind::process, it->path());
        }
    });
}

void CloudMeetingProcessingQueue::retry(const fs::path& folder) {
    strand_->async([core = core_, folder] {
        if (!core->usable(folder)) return;
        auto manifest = MeetingManifestStore::load(folder);
        if (!manifest) return;
        if (auto& attempt = manifest->processing) {
            attempt->error.reset();
            attempt->retryAfter.reset();
            if (attempt->phase == Phase::failedRetryable)
                attempt->phase = AccountTokenStore::read() ? Phase::creatingJob : Phase::waitingForLogin;
        }
        (void)MeetingManifestStore::save(*manifest, folder);
        core->start(Kind::process, folder);
    });
}

void CloudMeetingProcessingQueue::regenerate(const fs::path& folder) {
    strand_->async([core = core_, folder] { core->start(Kind::regenerate, folder); });
}

void CloudMeetingProcessingQueue::retranscribe(const fs::path& folder) {
    strand_->async([core = core_, folder] {
        if (core->tasks.count(folderKey(folder)) || !core->usable(folder)) return;
        auto manifest = MeetingManifestStore::load(folder);
        if (!manifest || manifest->stems.empty()) return;
        MeetingProcessingAttempt attempt;
        attempt.id = Uuid::random();
        attempt.phase = AccountTokenStore::read() ? Phase::preparingAudio : Phase::waitingForLogin;
        manifest->processing = attempt;
        // The previous result stays active until the new attempt publishes.
        if (auto work = MeetingProcessingRun::makeWorkFolder(folder, attempt.id); !work)
            return MeetingProcessingRun::markFailure(folder, work.error());
        if (auto saved = MeetingManifestStore::save(*manifest, folder); !saved)
            return MeetingProcessingRun::markFailure(folder, saved.error());
        core->start(Kind::process, folder);
    });
}

void CloudMeetingProcessingQueue::deleteMeeting(const fs::path& folder, std::function<void(Result<void>)> completion) {
    strand_->async([core = core_, folder, completion = std::move(completion)] {
        const fs::path key = folderKey(folder);
        if (auto it = core->tasks.find(key); it != core->tasks.end()) {
            auto run = it->second;
            run->interrupt();
            core->forget(run);
        }
        Result<void> removed = removeMeetingFolder(core->root, key);
        MainLoop::main().post([completion, removed] {
            if (completion) completion(removed);
        });
    });
}

void CloudMeetingProcessingQueue::whenIdle(std::function<void()> then) {
    strand_->async([core = core_, then = std::move(then)]() mutable {
        if (core->tasks.empty()) return MainLoop::main().post(std::move(then));
        core->idleWaiters.push_back(std::move(then));
    });
}

bool CloudMeetingProcessingQueue::isProcessing(const fs::path& folder) {
    bool registered = false;
    queue_->sync([&] { registered = core_->tasks.count(folderKey(folder)) > 0; });
    return registered;
}

}  // namespace sivo
