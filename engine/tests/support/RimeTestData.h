#pragma once

#include <filesystem>
#include <string>

#include "engine/RimeEngine.h"

namespace sivo::testing {

// A fresh home folder for one test, with HOME pointing at it; removed afterwards.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    const std::filesystem::path& path() const { return path_; }
    // Library/Sivo/Rime inside it.
    std::filesystem::path rimeFolder() const { return path_ / "Library" / "Sivo" / "Rime"; }

private:
    std::filesystem::path path_;
    std::string previousHome_;
    bool hadHome_ = false;
};

// The seed folder the build lays out in the bundle.
std::filesystem::path bundledRimeSeed();

// Copies the bundled seed into `folder` (which must not exist yet).
void copyRimeSeed(const std::filesystem::path& folder);

// The engine set-up values the input method uses, on `rimeFolder`.
RimeEngine::Config engineConfig(const std::filesystem::path& rimeFolder);

}  // namespace sivo::testing
