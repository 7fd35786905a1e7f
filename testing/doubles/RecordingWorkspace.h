#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ipc/Workspace.h"

namespace sivo::testing {

// A workspace that opens nothing and records what it was asked to open.
class RecordingWorkspace final : public Workspace {
public:
    std::vector<std::filesystem::path> opened;
    std::vector<std::filesystem::path> applications;
    std::vector<std::vector<std::filesystem::path>> revealed;
    bool answer = true;

    std::optional<std::filesystem::path> urlForApplication(const std::string&) override { return std::nullopt; }
    bool openApplication(const std::filesystem::path& bundleURL) override {
        applications.push_back(bundleURL);
        return answer;
    }
    bool open(const std::filesystem::path& url) override {
        opened.push_back(url);
        return answer;
    }
    bool activateFileViewerSelecting(const std::vector<std::filesystem::path>& urls) override {
        revealed.push_back(urls);
        return answer;
    }
};

}  // namespace sivo::testing
