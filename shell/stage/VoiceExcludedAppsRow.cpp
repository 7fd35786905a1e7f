#include "shell/stage/VoiceExcludedAppsRow.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/base/Text.h"
#include "platform/ipc/Bundle.h"
#include "platform/ipc/Workspace.h"
#include "platform/ui/CanvasView.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/FrameView.h"
#include "platform/ui/HostingView.h"
#include "platform/ui/InteractionViews.h"
#include "platform/ui/ModifierViews.h"
#include "platform/ui/ShapeView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/SymbolView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TrailingFlowLayout.h"

namespace sivo {

namespace {

// Icons are fetched at this many pixels and drawn at the chip's or the menu's size.
constexpr int kIconPixels = 32;

std::string withoutAppSuffix(std::string name) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) name.resize(name.size() - 4);
    return name;
}

ui::ViewPtr imageView(const Image& image, double side) {
    return ui::frame(ui::canvas([image](Canvas& canvas, Size s) {
                         canvas.drawImage(image, Rect({0, 0}, s));
                     }),
                     ui::FrameSpec::fixed(side, side));
}

}  // namespace

VoiceExcludedAppsRow::AppInfo VoiceExcludedAppsRow::AppInfo::lookup(const std::string& id) {
    // Shared by the whole process and never cleared: an application found once keeps
    // its name and icon until the program ends.
    static std::map<std::string, AppInfo> cache;
    if (auto found = cache.find(id); found != cache.end()) return found->second;
    AppInfo info{id, std::nullopt};
    if (auto app = Workspace::shared().installedApplication(id)) {
        info.name = withoutAppSuffix(app->name);
        if (app->icon) info.icon = ui::ApplicationIcons::image(*app->icon, kIconPixels);
    }
    cache.emplace(id, info);
    return info;
}

namespace {
std::optional<std::optional<std::string>>& ownIdentifierSlot() {
    static std::optional<std::optional<std::string>> slot;
    return slot;
}
}  // namespace

void VoiceExcludedAppsRow::setOwnIdentifierForTesting(std::optional<std::string> id) { ownIdentifierSlot() = id; }

std::optional<std::string> VoiceExcludedAppsRow::ownIdentifier() {
    if (ownIdentifierSlot()) return *ownIdentifierSlot();
    if (auto own = Bundle::main().bundleIdentifier()) return own;
    if (auto bundle = Bundle::shipped("SivoSettings.app")) return bundle->bundleIdentifier();
    return std::nullopt;
}

std::string VoiceExcludedAppsRow::removeTooltip(const std::string& name) {
    return "移出清单：在 " + name + " 中恢复 Sivo 语音";
}

void VoiceExcludedAppsRow::update(const std::function<void(VoiceExcludedApps&)>& change) const {
    VoiceExcludedApps list = apps();
    change(list);
    apps.write(list);
    if (apply) apply();
}

ui::ViewPtr VoiceExcludedAppsRow::chip(std::vector<ui::ViewPtr> content) const {
    auto row = ui::hstack(std::move(content), ui::VAlign::center, innerGap * scale);
    auto padded = ui::padding(std::move(row), EdgeInsets::symmetric(chipHPad * scale, chipVPad * scale));
    return ui::background(std::move(padded), ui::shape(ui::ShapeSpec::capsule(), Color::primary().opacity(chipFill)));
}

ui::ViewPtr VoiceExcludedAppsRow::appChip(const std::string& id) const {
    const AppInfo info = AppInfo::lookup(id);
    std::vector<ui::ViewPtr> content;
    if (info.icon) content.push_back(imageView(*info.icon, iconSize * scale));
    content.push_back(ui::text(info.name, Font::system(fontSize * scale), Color::secondary()));
    content.push_back(ui::symbol("xmark", fontSize * 0.75 * scale, FontWeight::semibold, Color::tertiary()));
    const auto self = *this;
    auto tappable = ui::onTap(
        chip(std::move(content)), [self, id] { self.update([&id](VoiceExcludedApps& list) { list.remove(id); }); },
        ui::ShapeSpec::capsule());
    return ui::id(ui::help(std::move(tappable), removeTooltip(info.name)), "app:" + id);
}

ui::ViewPtr VoiceExcludedAppsRow::addChip() const {
    return chip({ui::symbol("plus", fontSize * 0.85 * scale, FontWeight::semibold, Color::secondary()),
                 ui::text(kAddTitle, Font::system(fontSize * scale), Color::secondary())});
}

std::vector<ui::MenuItem> VoiceExcludedAppsRow::addMenuItems() const {
    struct Candidate {
        std::string id, name;
    };
    const auto own = ownIdentifier();
    const VoiceExcludedApps listed = apps();
    std::set<std::string> seen;
    std::vector<Candidate> candidates;
    for (const auto& app : Workspace::shared().regularApplications()) {
        if (!app.bundleIdentifier) continue;
        const std::string& id = *app.bundleIdentifier;
        if ((own && *own == id) || listed.contains(id) || !VoiceExcludedApps::isStorable(id)) continue;
        if (!seen.insert(text::lowercased(id)).second) continue;
        candidates.push_back({id, app.localizedName && !app.localizedName->empty() ? *app.localizedName : id});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return text::localizedStandardCompare(a.name, b.name) < 0;
    });

    std::vector<ui::MenuItem> items;
    const auto self = *this;
    if (!candidates.empty()) {
        items.push_back(ui::MenuItem::header(kRunningHeader));
        for (const auto& candidate : candidates) {
            const std::string id = candidate.id;
            auto item = ui::MenuItem::button(
                candidate.name, [self, id] { self.update([&id](VoiceExcludedApps& list) { list.insert(id); }); });
            item.icon = AppInfo::lookup(id).icon;
            items.push_back(std::move(item));
        }
        items.push_back(ui::MenuItem::divider());
    }
    items.push_back(ui::MenuItem::button(kOtherApps, [self] { self.chooseFromDisk(); }));
    return items;
}

void VoiceExcludedAppsRow::showAddMenu(ui::HostingView& host) const {
    const Point at = host.mouseLocation().value_or(Point{});
    host.popUpMenu(addMenuItems(), Rect(at.x, at.y, 0, 0));
}

void VoiceExcludedAppsRow::chooseFromDisk() const {
    ui::FileChooser* chooser = ui::FileChooser::shared();
    if (!chooser) return;
    ui::FileChooser::Request request;
    request.message = kChooserMessage;
    request.prompt = kChooserPrompt;
    request.folder = kApplicationsFolder;
    request.filterName = "应用程序";
    request.patterns = {"*.desktop"};
    request.multiple = true;
    const auto self = *this;
    chooser->choose(request, [self](std::optional<std::vector<std::filesystem::path>> chosen) {
        if (!chosen) return;
        std::vector<std::string> ids;
        for (const auto& file : *chosen) {
            if (file.extension() != ".desktop") continue;
            // Read as data only: the entry is never launched.
            if (auto app = Workspace::readDesktopEntry(file, file.stem().string(), true))
                ids.push_back(app->identifier);
        }
        self.update([&ids](VoiceExcludedApps& list) {
            for (const auto& id : ids) list.insert(id);
        });
    });
}

ui::ViewPtr VoiceExcludedAppsRow::body() const {
    std::vector<ui::ViewPtr> items;
    const VoiceExcludedApps listed = apps();
    for (const auto& id : listed.bundleIDs()) items.push_back(appChip(id));
    // The add chip finds its window when laid out, and opens its menu there.
    auto host = std::make_shared<ui::HostingView*>(nullptr);
    const auto self = *this;
    auto add = ui::onTap(
        addChip(),
        [self, host] {
            if (*host) self.showAddMenu(**host);
        },
        ui::ShapeSpec::capsule());
    items.push_back(ui::zstack(
        {std::make_shared<ui::HostWindowBinder>([host](ui::HostingView& h) { *host = &h; }), std::move(add)}));
    return trailingFlow(std::move(items), chipGap * scale, rowGap * scale);
}

}  // namespace sivo
