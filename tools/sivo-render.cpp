// Renders the panel chrome's named scenes to PNG files and prints their layout as
// JSON: sivo-render [--out FOLDER] [--list] [SCENE...]  (all scenes when none named).
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <iostream>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "shell/preview/CandidatePreviewScenes.h"
#include "shell/preview/PreviewScenes.h"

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
        std::string pattern = (std::filesystem::temp_directory_path() / "sivo-render-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            failure = "cannot make a temporary folder";
            return nullptr;
        }
        home = pattern;
        setenv("HOME", home.c_str(), 1);
        auto created = sivo::CandidatePreviewScenes::makeEngine(home / "Library" / "Sivo" / "Rime");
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

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path out = ".";
    std::vector<std::string> scenes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--list") {
            for (const auto& name : sivo::PreviewScenes::names()) std::cout << name << "\n";
            for (const auto& name : sivo::CandidatePreviewScenes::names()) std::cout << name << "\n";
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << "usage: sivo-render [--out FOLDER] [--list] [SCENE...]\n";
            return 0;
        } else {
            scenes.push_back(arg);
        }
    }
    if (scenes.empty()) {
        scenes = sivo::PreviewScenes::names();
        for (const auto& name : sivo::CandidatePreviewScenes::names()) scenes.push_back(name);
    }
    CandidateEngine candidates;
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    nlohmann::json all = nlohmann::json::object();
    int status = 0;
    for (const auto& scene : scenes) {
        sivo::Result<nlohmann::json> result = sivo::Error{"render", 1, "no engine"};
        if (isCandidateScene(scene)) {
            auto* session = candidates.get();
            if (session) result = sivo::CandidatePreviewScenes::render(scene, out / (scene + ".png"), *session);
            else result = sivo::Error{"render", 1, "the engine cannot be set up: " + candidates.failure};
        } else {
            result = sivo::PreviewScenes::render(scene, out / (scene + ".png"));
        }
        if (!result) {
            std::cerr << "sivo-render: " << scene << ": " << result.error().message << "\n";
            status = 1;
            continue;
        }
        all[scene] = result.value();
    }
    std::cout << all.dump(2) << "\n";
    return status;
}
