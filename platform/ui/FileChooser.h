#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

namespace sivo::ui {

// Asks the user for files: the real window's host shows the desktop's own chooser,
// tests install a scripted one. With none installed every request is cancelled.
class FileChooser {
public:
    struct Request {
        std::string message;
        // The confirm button's title.
        std::string prompt;
        std::filesystem::path folder;
        // The filter: its name and the file-name patterns it lets through.
        std::string filterName;
        std::vector<std::string> patterns;
        bool multiple = false;
    };
    // The chosen files, or nothing when the user cancelled. Runs once, on the main
    // loop.
    using Completion = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;

    virtual ~FileChooser() = default;
    // Modal for the window it belongs to.
    virtual void choose(const Request& request, Completion completion) = 0;

    // The installed chooser (may be none).
    static FileChooser* shared();
    static void setShared(std::shared_ptr<FileChooser> chooser);
};

// Application icons by their desktop entry's Icon value. An absolute PNG file is
// read here; names in the icon theme need the real window's host, which installs a
// resolver. `pixels` is the side wanted.
class ApplicationIcons {
public:
    using Resolver = std::function<std::optional<Image>(const std::string& icon, int pixels)>;
    static std::optional<Image> image(const std::string& icon, int pixels);
    // Nothing restores the file-only resolver.
    static void setResolver(Resolver resolver);
    static std::optional<Image> readFile(const std::string& icon);
};

}  // namespace sivo::ui
