// sivo-meeting-audio: the meeting's audio steps by hand.
//
//   sivo-meeting-audio record --seconds N [--system-audio] DIR
//       records the microphone (SIVO_AUDIO_SOURCE, PulseAudio by default) and, with
//       --system-audio, what the computer plays, into DIR/microphone.caf and
//       DIR/system-audio.caf on one time grid; prints what each track holds.
//   sivo-meeting-audio prepare DIR
//       makes the stems (麦克风.m4a, 电脑声音.m4a) and, with both tracks, the
//       echo-cancelled microphone (microphone-aec.m4a); prints them with their
//       sizes and SHA-256 digests as JSON.
//   sivo-meeting-audio aec RENDER CAPTURE OUT
//       echo-cancels CAPTURE (the microphone) against RENDER (the computer's sound).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioCapture.h"
#include "platform/audio/SystemAudioCapture.h"
#include "shell/app/DesktopServices.h"
#include "shell/meeting/MeetingAEC.h"
#include "shell/meeting/MeetingAudioFiles.h"
#include "shell/meeting/MeetingFolderLayout.h"
#include "shell/meeting/MeetingPCMWriter.h"
#include "tools/options/ToolOptions.h"

namespace fs = std::filesystem;
using namespace sivo;
using nlohmann::ordered_json;

namespace {

int fail(const std::string& what, const Error& error) {
    std::fprintf(stderr, "sivo-meeting-audio: %s: %s\n", what.c_str(), error.message.c_str());
    return 1;
}

int record(double seconds, bool systemAudio, const fs::path& folder) {
    std::error_code error;
    if (!MeetingFolderLayout::createPrivateFolders(folder, error)) {
        std::fprintf(stderr, "sivo-meeting-audio: %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    const MeetingAudioEpoch epoch = MeetingAudioEpoch::now();
    auto microphone = MeetingPCMWriter::open(folder / MeetingFolderLayout::microphoneCapture,
                                             MeetingAudioSource::microphone, epoch, 48000);
    if (!microphone) return fail("microphone.caf", microphone.error());
    std::unique_ptr<MeetingPCMWriter> system;
    SystemAudioCapture systemCapture;
    AudioCapture microphoneCapture;
    if (systemAudio) {
        auto opened = MeetingPCMWriter::open(folder / MeetingFolderLayout::systemAudioCapture,
                                             MeetingAudioSource::systemAudio, epoch, 48000);
        if (!opened) return fail("system-audio.caf", opened.error());
        system = std::move(*opened);
        // The computer's sound first, as the recorder does.
        if (auto started = systemCapture.startMeeting([&](TimedPCMChunk chunk) { system->append(chunk); }); !started) {
            (*microphone)->stop();
            system->stop();
            return fail("电脑声音", started.error());
        }
    }
    auto started = microphoneCapture.startMeeting([&](TimedPCMChunk chunk) { (*microphone)->append(chunk); });
    if (!started) {
        if (systemCapture.isRunning()) systemCapture.tearDown();
        (*microphone)->stop();
        if (system) system->stop();
        return fail("麦克风", started.error());
    }
    std::fprintf(stderr, "recording %.1f s into %s\n", seconds, folder.c_str());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));

    microphoneCapture.stop();
    if (systemCapture.isRunning()) {
        systemCapture.tearDown();
        systemCapture.markNotRunning();
    }
    ordered_json tracks = ordered_json::array();
    auto describe = [&](const char* file, MeetingPCMWriter::Result result) {
        tracks.push_back({{"file", file},
                          {"frames", result.framesWritten},
                          {"seconds", double(result.framesWritten) / 48000},
                          {"droppedChunks", result.droppedChunks}});
    };
    describe(MeetingFolderLayout::microphoneCapture, (*microphone)->stop());
    if (system) describe(MeetingFolderLayout::systemAudioCapture, system->stop());
    std::cout << ordered_json{{"tracks", tracks}}.dump(2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
    return 0;
}

ordered_json stemJSON(const MeetingStem& stem, const fs::path& file) {
    return {{"source", rawValue(stem.source)},
            {"file", file.filename().string()},
            {"fileName", stem.fileName},
            {"sampleRate", stem.sampleRate},
            {"channels", stem.channels},
            {"byteCount", stem.byteCount},
            {"sha256", stem.sha256}};
}

int prepare(const fs::path& folder) {
    const fs::path microphone = folder / MeetingFolderLayout::microphoneCapture;
    const fs::path system = folder / MeetingFolderLayout::systemAudioCapture;
    ordered_json stems = ordered_json::array();
    auto makeStem = [&](MeetingAudioSource source, const fs::path& from) -> int {
        const fs::path stem = folder / std::string(permanentFileName(source));
        if (auto encoded = MeetingAudioFiles::encodeM4A(from, stem); !encoded)
            return fail(stem.filename(), encoded.error());
        auto described = MeetingAudioFiles::stem(source, stem);
        if (!described) return fail(stem.filename(), described.error());
        stems.push_back(stemJSON(*described, stem));
        return 0;
    };
    if (int status = makeStem(MeetingAudioSource::microphone, microphone)) return status;
    ordered_json result{{"stems", nullptr}};
    if (fs::exists(system)) {
        if (int status = makeStem(MeetingAudioSource::systemAudio, system)) return status;
        const fs::path cancelled = folder / MeetingFolderLayout::echoCancelledPCM;
        const fs::path compressed = folder / MeetingFolderLayout::echoCancelledM4A;
        if (auto done = MeetingAEC::process(system, microphone, cancelled); !done)
            return fail("回声消除", done.error());
        if (auto encoded = MeetingAudioFiles::encodeM4A(cancelled, compressed); !encoded) {
            return fail(compressed.filename(), encoded.error());
        }
        std::error_code ignored;
        fs::remove(cancelled, ignored);
        auto described = MeetingAudioFiles::stem(MeetingAudioSource::microphone, compressed);
        if (!described) return fail(compressed.filename(), described.error());
        result["echoCancelledMicrophone"] = stemJSON(*described, compressed);
    }
    result["stems"] = stems;
    std::cout << result.dump(2, ' ', false, ordered_json::error_handler_t::replace) << "\n";
    return 0;
}

}  // namespace

static int run(int argc, char** argv) {
    double seconds = 10;
    bool systemAudio = false;
    tools::ToolOptions options(
        "sivo-meeting-audio", "record DIR | prepare DIR | aec RENDER CAPTURE OUT", "The meeting's audio steps by hand.",
        "record DIR   records the microphone (SIVO_AUDIO_SOURCE, PulseAudio by default) and, with\n"
        "             --system-audio, what the computer plays into DIR/microphone.caf and\n"
        "             DIR/system-audio.caf on one time grid; prints what each track holds\n"
        "prepare DIR  makes the stems (麦克风.m4a, 电脑声音.m4a) and, with both tracks, the\n"
        "             echo-cancelled microphone-aec.m4a; prints them with sizes and SHA-256 as JSON\n"
        "aec RENDER CAPTURE OUT\n"
        "             echo-cancels CAPTURE (the microphone) against RENDER (the computer's sound)");
    options.number("seconds", 's', "N", "record: seconds to record (default 10, at most a day)", seconds, 0.001, 86400)
        .flag("system-audio", 0, "record: capture the default output's monitor too", systemAudio);
    if (auto status = options.parse(argc, argv)) return *status;
    installDesktop(DesktopKind::session);
    const auto& args = options.arguments();
    if (args.empty()) return options.refuse("name a command: record, prepare or aec");
    const std::string& command = args[0];
    const bool recordOptions = options.given("seconds") || options.given("system-audio");
    if (command == "record") {
        if (args.size() != 2) return options.refuse("record takes one DIR");
        return record(seconds, systemAudio, args[1]);
    }
    if (recordOptions) return options.refuse("--seconds and --system-audio belong to record");
    if (command == "prepare") {
        if (args.size() != 2) return options.refuse("prepare takes one DIR");
        return prepare(args[1]);
    }
    if (command == "aec") {
        if (args.size() != 4) return options.refuse("aec takes RENDER CAPTURE OUT");
        if (auto done = MeetingAEC::process(args[1], args[2], args[3]); !done) return fail("回声消除", done.error());
        return 0;
    }
    return options.refuse("no command \"" + command + "\" (record, prepare or aec)");
}

int main(int argc, char** argv) {
    return sivo::tools::guardedMain("sivo-meeting-audio", [&] { return run(argc, argv); });
}
