#include "shell/meeting/MeetingAudioPreparation.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "shell/meeting/MeetingAEC.h"
#include "shell/meeting/MeetingAudioFiles.h"
#include "shell/meeting/MeetingFolderLayout.h"
#include "shell/meeting/MeetingManifestStore.h"

namespace sivo {

namespace fs = std::filesystem;

Result<MeetingManifest> MeetingAudioPreparation::prepare(const fs::path& meetingFolder, const fs::path& workFolder,
                                                         MeetingManifest manifest) {
    using Layout = MeetingFolderLayout;
    const fs::path microphoneCapture = workFolder / Layout::microphoneCapture;
    const fs::path systemCapture = workFolder / Layout::systemAudioCapture;

    std::vector<MeetingStem> stems;
    const fs::path microphoneStem = meetingFolder / std::string(permanentFileName(MeetingAudioSource::microphone));
    if (auto encoded = MeetingAudioFiles::encodeM4A(microphoneCapture, microphoneStem); !encoded)
        return encoded.error();
    auto stem = MeetingAudioFiles::stem(MeetingAudioSource::microphone, microphoneStem);
    if (!stem) return stem.error();
    stems.push_back(std::move(stem.value()));

    const auto recorded = sources(manifest.captureSelection());
    if (std::find(recorded.begin(), recorded.end(), MeetingAudioSource::systemAudio) != recorded.end()) {
        const fs::path systemStem = meetingFolder / std::string(permanentFileName(MeetingAudioSource::systemAudio));
        if (auto encoded = MeetingAudioFiles::encodeM4A(systemCapture, systemStem); !encoded) return encoded.error();
        stem = MeetingAudioFiles::stem(MeetingAudioSource::systemAudio, systemStem);
        if (!stem) return stem.error();
        stems.push_back(std::move(stem.value()));

        const fs::path cancelled = workFolder / Layout::echoCancelledPCM;
        if (auto done = MeetingAEC::process(systemCapture, microphoneCapture, cancelled); !done) return done.error();
        if (auto encoded = MeetingAudioFiles::encodeM4A(cancelled, workFolder / Layout::echoCancelledM4A); !encoded)
            return encoded.error();
        std::error_code ignored;
        fs::remove(cancelled, ignored);
    }

    manifest.stems = std::move(stems);
    if (manifest.processing) {
        manifest.processing->phase = MeetingProcessingPhase::waitingForLogin;
        manifest.processing->error.reset();
    }
    if (auto saved = MeetingManifestStore::save(manifest, meetingFolder); !saved) return saved.error();

    // The stems now stand for the recording in meeting.json.
    std::error_code ignored;
    fs::remove(microphoneCapture, ignored);
    fs::remove(systemCapture, ignored);
    return manifest;
}

}  // namespace sivo
