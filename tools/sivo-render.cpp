// Renders the panel chrome's named scenes to PNG files and prints their layout as
// JSON: sivo-render [--out FOLDER] [--list] [SCENE...]  (all scenes when none named).
// The candidate scenes run the real engine on the seed of the Sivo bundle shipped
// beside the tool (the build folder's, or the installation's).
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/ipc/Bundle.h"
#include "shell/app/DesktopServices.h"
#include "shell/preview/CandidatePreviewScenes.h"
#include "shell/preview/KeyboardBoardPreviewScenes.h"
#include "shell/preview/MeetingDeckPreviewScenes.h"
#include "shell/preview/MeetingDetailPreviewScenes.h"
#include "shell/preview/PreviewScenes.h"
#include "shell/preview/SettingsPreviewScenes.h"
#include "shell/preview/StagePreviewScenes.h"
#include "tools/options/ToolOptions.h"

// The engine, fontconfig, Pango and GLib keep process-long allocations of their own;
// leak checking leaves those out and still checks ours.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:librime.so\nleak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz.so\nleak:libglib-2.0.so\n";
}
// The suppressions' own tally would otherwise be printed at exit.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

bool isCandidateScene(const std::string& name) {
    for (const auto& n : sivo::CandidatePreviewScenes::names())
        if (n == name) return true;
    return false;
}

// The candidate scenes draw what the real engine composes for "nihao": an engine
// on a copy of the build's seed in a temporary home, made on first need.
struct CandidateEngine {
    std::filesystem::path home;
    std::unique_ptr<sivo::RimeEngine> engine;
    std::unique_ptr<sivo::RimeSession> session;
    std::string failure;

    sivo::RimeSession* get() {
        if (session || !failure.empty()) return session.get();
        const auto bundle = sivo::Bundle::shipped("Sivo.app");
        if (!bundle) {
            failure = "no Sivo.app beside this tool";
            return nullptr;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "sivo-render-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            failure = "cannot make a temporary folder";
            return nullptr;
        }
        home = pattern;
        setenv("HOME", home.c_str(), 1);
        auto created = sivo::CandidatePreviewScenes::makeEngine(
            home / "Library" / "Sivo" / "Rime", bundle->url() / "Contents" / "SharedSupport" / "RimeSeed");
        if (!created.ok()) {
            failure = created.error().message;
            return nullptr;
        }
        engine = std::move(created.value());
        session = engine->createSession();
        if (!session || !sivo::CandidatePreviewScenes::type(*session, "nihao")) {
            failure = "the engine took no input";
            session.reset();
        }
        return session.get();
    }
    ~CandidateEngine() {
        session.reset();
        engine.reset();  // it writes its user files as it goes
        if (!home.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        }
    }
};

std::vector<std::string> allScenes() {
    auto names = sivo::PreviewScenes::names();
    for (const auto& name : sivo::CandidatePreviewScenes::names()) names.push_back(name);
    for (const auto& name : sivo::SettingsPreviewScenes::names()) names.push_back(name);
    for (const auto& name : sivo::MeetingDetailPreviewScenes::names()) names.push_back(name);
    for (const auto& name : sivo::MeetingDeckPreviewScenes::names()) names.push_back(name);
    for (const auto& name : sivo::KeyboardBoardPreviewScenes::names()) names.push_back(name);
    for (const auto& name : sivo::StagePreviewScenes::names()) names.push_back(name);
    return names;
}

}  // namespace

static int run(int argc, char** argv) {
    std::string out = ".";
    bool list = false;
    sivo::tools::ToolOptions options("sivo-render", "[SCENE...]",
                                     "Renders the named panel scenes (all of them when none is named) to "
                                     "FOLDER/SCENE.png and prints their layout and display list as JSON.");
    options.text("out", 'o', "FOLDER", "write the PNG files into FOLDER (made when missing; default: .)", out)
        .flag("list", 'l', "print the scene names and exit", list);
    if (auto status = options.parse(argc, argv)) return *status;
    sivo::installDesktop(sivo::DesktopKind::scripted);
    const auto known = allScenes();
    if (list) {
        for (const auto& name : known) std::cout << name << "\n";
        return 0;
    }
    std::vector<std::string> scenes = options.arguments();
    for (const auto& scene : scenes)
        if (std::find(known.begin(), known.end(), scene) == known.end())
            return options.refuse("no scene named \"" + scene + "\" (--list names them)");
    if (scenes.empty()) scenes = known;
    std::error_code ec;
    if (out.empty()) return options.refuse("--out needs a folder");
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::cerr << "sivo-render: cannot make " << out << ": " << ec.message() << "\n";
        return 1;
    }
    CandidateEngine candidates;
    nlohmann::json all = nlohmann::json::object();
    int status = 0;
    for (const auto& scene : scenes) {
        sivo::Result<nlohmann::json> result = sivo::Error{"render", 1, "no engine"};
        if (isCandidateScene(scene)) {
            auto* session = candidates.get();
            if (session)
                result = sivo::CandidatePreviewScenes::render(scene, std::filesystem::path(out) / (scene + ".png"),
                                                              *session);
            else
                result = sivo::Error{"render", 1, "the engine cannot be set up: " + candidates.failure};
        } else if (scene.rfind("settings-", 0) == 0) {
            result = sivo::SettingsPreviewScenes::render(scene, std::filesystem::path(out) / (scene + ".png"));
        } else if (scene.rfind("meeting-deck-", 0) == 0) {
            result = sivo::MeetingDeckPreviewScenes::render(scene, std::filesystem::path(out) / (scene + ".png"));
        } else if (scene.rfind("keyboard-board-", 0) == 0) {
            result = sivo::KeyboardBoardPreviewScenes::render(scene, std::filesystem::path(out) / (scene + ".png"));
        } else if (scene.rfind("stage-", 0) == 0) {
            result = sivo::StagePreviewScenes::render(scene, std::filesystem::path(out) / (scene + ".png"));
        } else if (scene.rfind("meeting-detail-", 0) == 0) {
            result = sivo::MeetingDetailPreviewScenes::render(scene, std::filesystem::path(out) / (scene + ".png"));
        } else {
            result = sivo::PreviewScenes::render(scene, std::filesystem::path(out) / (scene + ".png"));
        }
        if (!result) {
            std::cerr << "sivo-render: " << scene << ": " << result.error().message << "\n";
            status = 1;
            continue;
        }
        all[scene] = result.value();
    }
    std::cout << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return status;
}

int main(int argc, char** argv) {
    return sivo::tools::guardedMain("sivo-render", [&] { return run(argc, argv); });
}
