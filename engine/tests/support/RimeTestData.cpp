#include "support/RimeTestData.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

namespace sivo::testing {

TemporaryHome::TemporaryHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sivo-rime-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (const char* home = std::getenv("HOME")) {
        hadHome_ = true;
        previousHome_ = home;
    }
    setenv("HOME", path_.c_str(), 1);
}

TemporaryHome::~TemporaryHome() {
    if (hadHome_)
        setenv("HOME", previousHome_.c_str(), 1);
    else
        unsetenv("HOME");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path bundledRimeSeed() {
    const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
    std::filesystem::path root = binary ? binary : SIVO_BINARY_DIR;
    return root / "Sivo.app" / "Contents" / "SharedSupport" / "RimeSeed";
}

void copyRimeSeed(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder.parent_path());
    std::filesystem::copy(bundledRimeSeed(), folder, std::filesystem::copy_options::recursive);
}

RimeEngine::Config engineConfig(const std::filesystem::path& rimeFolder) {
    RimeEngine::Config config;
    config.sharedDataDir = rimeFolder;
    config.userDataDir = rimeFolder;
    config.appName = "rime.sivo";
    config.distributionName = "Sivo";
    config.distributionCodeName = "Sivo";
    config.distributionVersion = "0.1.0";
    config.minLogLevel = 1;
    return config;
}

}  // namespace sivo::testing
