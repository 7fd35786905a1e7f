#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/transform/VoiceExcludedApps.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Menu.h"
#include "platform/ui/View.h"
#include "shell/stage/Binding.h"

namespace sivo {

namespace ui {
class HostingView;
}

// The applications in which the voice key passes through: one chip per listed
// application (icon, name, a cross; a click removes it) and an add chip whose menu
// offers the running applications not yet listed and, last, the file chooser for
// desktop entries. Chips flow in rows that end at the trailing edge. Every change is
// written into the binding first, then announced through `apply`. Main thread only.
struct VoiceExcludedAppsRow {
    Binding<VoiceExcludedApps> apps;
    std::function<void()> apply;
    double scale = 1;
    // Layout values in points before scaling; `chipFill` is an opacity.
    double fontSize = 9;
    double iconSize = 11;
    double innerGap = 3;
    double chipGap = 3.5;
    double rowGap = 3.5;
    double chipHPad = 5;
    double chipVPad = 1.5;
    double chipFill = 0.1;

    ui::ViewPtr body() const;
    ui::ViewPtr appChip(const std::string& id) const;
    ui::ViewPtr addChip() const;
    ui::ViewPtr chip(std::vector<ui::ViewPtr> content) const;

    // The add menu's items at this moment.
    std::vector<ui::MenuItem> addMenuItems() const;
    // Pops the add menu up where the window's last click was.
    void showAddMenu(ui::HostingView& host) const;
    // Runs the file chooser; the chosen desktop files are read, never run.
    void chooseFromDisk() const;
    // Applies `change` to a copy of the list, writes it back, then calls `apply`.
    void update(const std::function<void(VoiceExcludedApps&)>& change) const;

    // The name and icon of an application, looked up once per identifier for the
    // whole process (an identifier not found shows as itself, without icon).
    struct AppInfo {
        std::string name;
        std::optional<Image> icon;
        static AppInfo lookup(const std::string& id);
    };
    // The settings program's own identifier, from its bundle's Info.plist (tests
    // running outside the bundle name one).
    static std::optional<std::string> ownIdentifier();
    static void setOwnIdentifierForTesting(std::optional<std::string> id);

    static constexpr const char* kRunningHeader = "正在运行";
    static constexpr const char* kOtherApps = "其他应用…";
    static constexpr const char* kAddTitle = "添加应用";
    static constexpr const char* kChooserMessage = "选择要停用 Sivo 语音的应用";
    static constexpr const char* kChooserPrompt = "停用语音";
    static constexpr const char* kApplicationsFolder = "/usr/share/applications";
    static std::string removeTooltip(const std::string& name);
};

}  // namespace sivo
