#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sivo {

// Launching applications: a bundle is started by running its executable through
// argv (never a shell), detached from this process. Tests install a double.
class Workspace {
public:
    virtual ~Workspace() = default;
    static Workspace& shared();
    static void setShared(std::shared_ptr<Workspace> workspace);

    // The registered bundle of an identifier (the input-source registry and the
    // application folders), if any.
    virtual std::optional<std::filesystem::path> urlForApplication(const std::string& bundleID);
    // Starts the bundle's executable (Contents/MacOS/<CFBundleExecutable>); false
    // when it cannot be started.
    virtual bool openApplication(const std::filesystem::path& bundleURL);
};

}  // namespace sivo
