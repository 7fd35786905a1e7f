#pragma once

#include <filesystem>

#include "core/meeting/MeetingManifest.h"
#include "platform/base/Result.h"

namespace sivo {

// Turns a stopped recording's capture files into what the processing queue
// uploads: the stems "麦克风.m4a" (and "电脑声音.m4a") at the meeting folder's
// root with their sizes and digests, and, when the computer's audio was recorded,
// the echo-cancelled microphone "microphone-aec.m4a" in the work folder. The
// recorder runs it when a recording stops; the queue runs it again for a meeting
// whose stems are missing. Blocking: off the main thread.
struct MeetingAudioPreparation {
    // Compresses the capture files of `workFolder`, echo-cancels the microphone
    // against the computer's audio when the selection has it, and saves the manifest
    // with its stems (and, when it holds an attempt, the phase waitingForLogin
    // without an error). Only once that manifest is saved are the capture files
    // removed, so a recording is never left with neither its capture files nor
    // stems that the manifest lists. Answers the saved manifest. On failure the
    // error is the first one met: meeting.json is as it was, and the capture files
    // and any stem already written stay.
    static Result<MeetingManifest> prepare(const std::filesystem::path& meetingFolder,
                                           const std::filesystem::path& workFolder, MeetingManifest manifest);
};

}  // namespace sivo
