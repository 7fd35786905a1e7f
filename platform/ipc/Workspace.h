#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Subscription.h"
#include "platform/ipc/FrontApplicationSource.h"

namespace sivo {

// Launching applications and opening files: a bundle is started by running its
// executable, a file or folder is handed to the desktop's opener (xdg-open), each
// through argv (never a shell) and detached from this process. Tests install a
// double.
class Workspace {
public:
    virtual ~Workspace() = default;
    static Workspace& shared();
    static void setShared(std::shared_ptr<Workspace> workspace);

    // The applications of the session come from `applications`; without one, from
    // a ScriptedApplications of its own.
    explicit Workspace(std::shared_ptr<FrontApplicationSource> applications = nullptr);

    using RunningApplication = sivo::RunningApplication;
    virtual std::vector<RunningApplication> runningApplications() const { return applications_->runningApplications(); }
    // The application that has the keyboard focus, if any.
    virtual std::optional<RunningApplication> frontmostApplication() const {
        return applications_->frontmostApplication();
    }
    // Called on every activation with the application now frontmost, until the
    // subscription ends.
    using ActivationObserver = FrontApplicationSource::ActivationObserver;
    Subscription observeActivation(ActivationObserver observer) {
        return applications_->observeActivation(std::move(observer));
    }
    FrontApplicationSource& applications() { return *applications_; }

    // The application catalogue: the desktop entries in applications/ under the
    // user's data folder ($XDG_DATA_HOME, else ~/.local/share) and then under each
    // of $XDG_DATA_DIRS (else /usr/local/share:/usr/share). An entry is listed when
    // it is of type Application and neither NoDisplay nor Hidden; the first folder
    // that holds an identifier decides it (a hidden user entry masks the system's).
    struct InstalledApplication {
        // The desktop-file id without ".desktop" (a file in a subfolder gets the
        // folder names joined with "-").
        std::string identifier;
        // Name in the user's language.
        std::string name;
        // Icon: a name in the icon theme or an absolute file.
        std::optional<std::string> icon;
        std::filesystem::path desktopFile;
        // The program Exec starts, found on PATH; nothing when it cannot be found.
        std::optional<std::filesystem::path> executable;
        bool operator==(const InstalledApplication&) const = default;
    };
    virtual std::vector<InstalledApplication> installedApplications() const;
    virtual std::optional<InstalledApplication> installedApplication(const std::string& identifier) const;
    // Reads one desktop file through GIO (never running it). Nothing for a file
    // that is no application, for a hidden or NoDisplay one unless `chosen` (the
    // user picked the file), or for an identifier the preferences cannot keep.
    static std::optional<InstalledApplication> readDesktopEntry(const std::filesystem::path& file,
                                                                std::string identifier, bool chosen = false);
    static std::vector<std::filesystem::path> applicationFolders();
    // The applications a user may pick from what runs now: those the workspace was
    // told of, then the catalogue's entries whose program runs as a process of this
    // user (read from /proc), by process id. A program running twice is listed
    // twice.
    virtual std::vector<RunningApplication> regularApplications() const;

    // The bundle of an identifier in the application folders (~/Applications,
    // /Applications) or beside the running program's own bundle, if any.
    virtual std::optional<std::filesystem::path> urlForApplication(const std::string& bundleID);
    // Starts the bundle's executable (Contents/MacOS/<CFBundleExecutable>) with
    // posix_spawn, argv only, in a session of its own; false when it cannot be started.
    virtual bool openApplication(const std::filesystem::path& bundleURL);
    // Shows a regular file or a folder in the user's default application for it;
    // false for anything else (a missing path, a device) or when the opener cannot
    // be started.
    virtual bool open(const std::filesystem::path& url);
    // Shows the files or folders in the desktop's file manager with them selected
    // (org.freedesktop.FileManager1.ShowItems on the session bus); without one,
    // opens the first of them itself. Only existing regular files and folders;
    // false when nothing could be shown.
    virtual bool activateFileViewerSelecting(const std::vector<std::filesystem::path>& urls);
    // Opens a web address (http or https with a host, no spaces or control
    // characters) in the desktop's browser through xdg-open in argv; false for any
    // other address or when it cannot be started.
    virtual bool openURL(const std::string& url);
    static bool isWebAddress(const std::string& url);

private:
    std::shared_ptr<FrontApplicationSource> applications_;
};

}  // namespace sivo
