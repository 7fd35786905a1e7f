// Renders the panel chrome's named scenes to PNG files and prints their layout as
// JSON: sivo-render [--out FOLDER] [--list] [SCENE...]  (all scenes when none named).
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "shell/PreviewScenes.h"

int main(int argc, char** argv) {
    std::filesystem::path out = ".";
    std::vector<std::string> scenes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--list") {
            for (const auto& name : sivo::PreviewScenes::names()) std::cout << name << "\n";
            return 0;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << "usage: sivo-render [--out FOLDER] [--list] [SCENE...]\n";
            return 0;
        } else {
            scenes.push_back(arg);
        }
    }
    if (scenes.empty()) scenes = sivo::PreviewScenes::names();
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    nlohmann::json all = nlohmann::json::object();
    int status = 0;
    for (const auto& scene : scenes) {
        auto result = sivo::PreviewScenes::render(scene, out / (scene + ".png"));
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
