// sivo-meetings: the meeting archive and the processing queue by hand, until the
// settings program's archive views exist.
//
//   sivo-meetings list
//       every meeting under ~/Library/Sivo/Meetings, newest first, one JSON object
//       per line (folder, start, duration, title, phase, error, commands).
//   sivo-meetings resume
//       resumes every unfinished meeting, as the programs do when they start.
//   sivo-meetings process|retry|regenerate|retranscribe FOLDER
//       processes one meeting, or runs an archive command on it.
//   sivo-meetings delete FOLDER
//       removes one meeting folder; its line says whether it was "deleted".
//
// FOLDER is a path, or the name of a folder under the meetings root. The commands
// wait until the queue has nothing left to do, then print the state of the
// meetings they touched. The gateway is SIVO_GATEWAY_BASE's (sign in first); the
// chip's messages are printed and the minutes opened with xdg-open.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/meeting/MeetingArchiveDateFormat.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Text.h"
#include "platform/base/WorkerPool.h"
#include "platform/ipc/Workspace.h"
#include "shell/app/DesktopServices.h"
#include "shell/meeting/CloudMeetingProcessingQueue.h"
#include "shell/meeting/MeetingChipPanel.h"
#include "shell/meeting/MeetingFolderArchive.h"
#include "shell/meeting/MeetingManifestStore.h"
#include "tools/options/ToolOptions.h"

namespace fs = std::filesystem;
using namespace sivo;
using nlohmann::ordered_json;

namespace {

// The chip as printed lines.
struct PrintedChip final : MeetingChipPanel {
    void show(const std::string& text, bool dot) override {
        std::printf("chip: %s%s\n", dot ? "● " : "", text.c_str());
    }
    void flash(const std::string& text, std::chrono::milliseconds duration) override {
        std::printf("chip: %s (%.0f s)\n", text.c_str(), double(duration.count()) / 1000);
    }
};

struct OpeningWorkspace final : Workspace {
    bool open(const fs::path& file) override {
        std::printf("open: %s\n", file.c_str());
        return Workspace::open(file);
    }
};

fs::path meetingFolder(const std::string& argument) {
    const fs::path given(argument);
    if (given.is_absolute() || fs::exists(given)) return fs::absolute(given).lexically_normal();
    return MeetingFolderLayout::meetingsRoot() / given;
}

ordered_json describe(const fs::path& folder) {
    ordered_json line{{"folder", folder.filename().string()}};
    auto manifest = MeetingManifestStore::load(folder);
    if (!manifest) {
        line["gone"] = !fs::exists(folder);
        if (fs::exists(folder)) line["unreadable"] = manifest.error().message;
        return line;
    }
    if (const auto& attempt = manifest->processing) {
        line["phase"] = std::string(rawValue(attempt->phase));
        if (attempt->error) line["error"] = *attempt->error;
        if (attempt->cloudJobID) line["job"] = *attempt->cloudJobID;
    }
    if (manifest->activeGeneration) line["generation"] = *manifest->activeGeneration;
    return line;
}

// Folder names are bytes: one that is not UTF-8 is printed with U+FFFD in place.
void print(const ordered_json& line) {
    std::cout << line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << std::endl;
}

int list() {
    for (const MeetingRecord& record : MeetingFolderArchive().list()) {
        ordered_json line{
            {"folder", record.folder.filename().string()},
            {"start", MeetingArchiveDateFormat::full(record.startedAt)},
            {"duration", record.duration ? ordered_json(*record.duration) : ordered_json()},
            {"capture", std::string(title(record.captureSelection))},
            {"title", record.title},
            {"phase", record.processingPhase ? ordered_json(rawValue(*record.processingPhase)) : ordered_json()}};
        if (auto manifest = MeetingManifestStore::load(record.folder);
            manifest && manifest->processing && manifest->processing->error)
            line["error"] = *manifest->processing->error;
        line["minutes"] = record.noteURL ? ordered_json(record.noteURL->string()) : ordered_json();
        line["transcript"] = record.transcriptURL ? ordered_json(record.transcriptURL->string()) : ordered_json();
        line["overview"] = text::graphemePrefix(record.overviewFallback(), 60);
        line["canRegenerate"] = record.canRegenerate;
        line["canRetranscribe"] = record.canRetranscribe;
        print(line);
    }
    return 0;
}

}  // namespace

static int run(int argc, char** argv) {
    tools::ToolOptions options("sivo-meetings", "list | resume | process|retry|regenerate|retranscribe|delete FOLDER",
                               "The meeting archive and the processing queue by hand.",
                               "list      every meeting under ~/Library/Sivo/Meetings, newest first, as JSON lines\n"
                               "resume    resumes every unfinished meeting, as the programs do when they start\n"
                               "process FOLDER, retry FOLDER, regenerate FOLDER, retranscribe FOLDER\n"
                               "          processes one meeting, or runs an archive command on it\n"
                               "delete FOLDER\n"
                               "          removes one meeting folder and prints it with \"deleted\"\n"
                               "FOLDER is a path or the name of a folder under the meetings root. The commands wait\n"
                               "until the queue is idle and print the state of the meetings they touched; the gateway\n"
                               "is SIVO_GATEWAY_BASE's.");
    if (auto status = options.parse(argc, argv)) return *status;
    installDesktop(DesktopKind::session);
    const auto& args = options.arguments();
    if (args.empty())
        return options.refuse(
            "name a command: list, resume, process, retry, regenerate, "
            "retranscribe or delete");
    const std::string& command = args[0];
    static const std::vector<std::string> onFolder{"process", "retry", "regenerate", "retranscribe", "delete"};
    const bool takesFolder = std::find(onFolder.begin(), onFolder.end(), command) != onFolder.end();
    if (command != "list" && command != "resume" && !takesFolder)
        return options.refuse("no command \"" + command + "\"");
    if (takesFolder ? args.size() != 2 : args.size() != 1)
        return options.refuse(command + (takesFolder ? " takes one FOLDER" : " takes no argument"));
    if (command == "list") return list();

    GLibMainLoop loop;
    ScopedMainLoop scope(loop);
    MeetingChipPanel::setShared(std::make_shared<PrintedChip>());
    Workspace::setShared(std::make_shared<OpeningWorkspace>());
    int status = 0;
    std::vector<fs::path> touched;
    bool deleted = false;
    {
        CloudMeetingProcessingQueue queue;
        if (command == "resume") {
            std::error_code error;
            for (fs::directory_iterator it(MeetingFolderLayout::meetingsRoot(), error), end; !error && it != end;
                 it.increment(error)) {
                if (!it->path().filename().string().starts_with(".")) touched.push_back(it->path());
            }
            queue.resumePending();
            queue.whenIdle([&] { loop.quit(); });
        } else {
            const fs::path folder = meetingFolder(args[1]);
            touched.push_back(folder);
            if (command == "delete") {
                queue.deleteMeeting(folder, [&](Result<void> removed) {
                    if (!removed) {
                        std::fprintf(stderr, "sivo-meetings: %s\n", removed.error().message.c_str());
                        status = 1;
                    }
                    deleted = removed.ok();
                    loop.quit();
                });
            } else {
                if (command == "process") queue.enqueue(folder);
                if (command == "retry") queue.retry(folder);
                if (command == "regenerate") queue.regenerate(folder);
                if (command == "retranscribe") queue.retranscribe(folder);
                queue.whenIdle([&] { loop.quit(); });
            }
        }
        loop.run();
    }
    WorkerPool::stopShared();
    // A failed command said why on standard error; no line then claims an outcome.
    if (status == 0)
        for (const fs::path& folder : touched) {
            ordered_json line = describe(folder);
            if (command == "delete") line["deleted"] = deleted;
            print(line);
        }
    MeetingChipPanel::setShared(nullptr);
    Workspace::setShared(nullptr);
    return status;
}

int main(int argc, char** argv) {
    return sivo::tools::guardedMain("sivo-meetings", [&] { return run(argc, argv); });
}
