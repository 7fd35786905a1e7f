// The excluded-applications row: the add menu of running applications, the file
// chooser for desktop entries, and chips that remove.
#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/prefs/PreferencesStore.h"
#include "platform/base/MainLoop.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/ipc/ScriptedApplications.h"
#include "platform/ipc/Workspace.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/VoiceExcludedAppsRow.h"
#include "testing/doubles/ScopedEnv.h"
#include "testing/doubles/TempFolder.h"
#include "testing/doubles/TestFiles.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::string>;

// A chooser that answers with the files it was given (nothing: cancelled).
class ScriptedChooser final : public ui::FileChooser {
public:
    std::optional<std::vector<fs::path>> answer;
    std::vector<Request> requests;
    void choose(const Request& request, Completion completion) override {
        requests.push_back(request);
        completion(answer);
    }
};

// The row over a catalogue of fixture desktop entries, with scripted running
// applications and a scripted chooser. Identifiers are unique per test: the name
// and icon cache lives as long as the process.
class ExcludedAppsRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.emplace_back(std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", (root.path() / "home").c_str()));
        env.emplace_back(std::make_unique<testing::ScopedEnv>("XDG_DATA_DIRS", (root.path() / "sys").c_str()));
        Workspace::setShared(workspace);
        ui::FileChooser::setShared(chooser);
        VoiceExcludedAppsRow::setOwnIdentifierForTesting("com.tolm.sivo.settings");
        row.apps = Binding<VoiceExcludedApps>::to(list);
        row.apply = [this] {
            ++applies;
            seenAtApply = list;
        };
        row.scale = 1.33;
    }
    void TearDown() override {
        Workspace::setShared(std::make_shared<Workspace>());
        ui::FileChooser::setShared(nullptr);
        VoiceExcludedAppsRow::setOwnIdentifierForTesting(std::nullopt);
    }
    fs::path desktopFile(const std::string& id, const std::string& body) {
        const fs::path file = root.path() / "sys" / "applications" / (id + ".desktop");
        testing::writeFile(file, "[Desktop Entry]\n" + body);
        return file;
    }
    std::vector<std::string> menuTitles() {
        std::vector<std::string> titles;
        for (const auto& item : row.addMenuItems()) {
            if (item.kind == ui::MenuItem::Kind::divider)
                titles.push_back("-");
            else
                titles.push_back(item.kind == ui::MenuItem::Kind::header ? "# " + item.title : item.title);
        }
        return titles;
    }

    testing::TempFolder root;
    std::vector<std::unique_ptr<testing::ScopedEnv>> env;
    std::shared_ptr<ScriptedApplications> applications = std::make_shared<ScriptedApplications>();
    std::shared_ptr<Workspace> workspace = std::make_shared<Workspace>(applications);
    std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();
    VoiceExcludedApps list;
    VoiceExcludedApps seenAtApply;
    int applies = 0;
    VoiceExcludedAppsRow row;
};

TEST_F(ExcludedAppsRowTest, TheAddMenuOffersEachRunningApplicationNotListedOnceByName) {
    list = VoiceExcludedApps(Ids{"org.menu.Listed"});
    const std::vector<Workspace::RunningApplication> running{
        {11, "org.menu.b", "b"},
        {12, "org.menu.A", "A"},
        {13, "org.menu.a10", "a10"},
        {14, "org.menu.a9", "a9"},
        {15, "org.menu.b", "b"},                         // a second instance
        {16, "ORG.MENU.LISTED", "Listed"},               // listed under another case
        {17, "com.tolm.sivo.settings", "SivoSettings"},  // the settings program itself
        {18, std::nullopt, "No identifier"},
        {19, "org.menu.Unnamed", std::nullopt},
        {20, "org.menu.with space", "Space"},
    };
    for (const auto& app : running) applications->launch(app);
    EXPECT_EQ(menuTitles(), (Ids{"# 正在运行", "A", "a9", "a10", "b", "org.menu.Unnamed", "-", "其他应用…"}));

    for (const auto& app : running) applications->terminate(app.processIdentifier);
    EXPECT_EQ(menuTitles(), Ids{"其他应用…"}) << "no header and no separator when nothing runs";
}

// A square PNG of one colour, as an icon file.
fs::path writeIcon(const fs::path& file) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.9, 0.3, 0.1);
    cairo_paint(cr);
    cairo_destroy(cr);
    fs::create_directories(file.parent_path());
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
    return file;
}

TEST_F(ExcludedAppsRowTest, ChipsShowTheCatalogueNameAndIconAndAnUnknownIdAsItself) {
    const fs::path icon = writeIcon(root.path() / "icons" / "iconic.png");
    desktopFile("org.chip.Iconic", "Type=Application\nName=Iconic\nExec=/bin/true\nIcon=" + icon.string() + "\n");
    desktopFile("org.chip.Suffix", "Type=Application\nName=Legacy.app\nExec=/bin/true\n");
    const std::vector<std::tuple<std::string, std::string, bool>> cases{
        {"org.chip.Iconic", "Iconic", true},
        {"org.chip.Suffix", "Legacy", false},
        {"org.chip.Unknown", "org.chip.Unknown", false},
    };
    for (const auto& [id, name, hasIcon] : cases) {
        SCOPED_TRACE(id);
        const auto info = VoiceExcludedAppsRow::AppInfo::lookup(id);
        EXPECT_EQ(info.name, name);
        EXPECT_EQ(info.icon.has_value(), hasIcon);
        const auto chip = row.appChip(id);
        ASSERT_EQ(chip->findAll("help").size(), 1u);
        EXPECT_EQ(static_cast<const ui::HelpView*>(chip->findAll("help")[0])->text(),
                  "移出清单：在 " + name + " 中恢复 Sivo 语音");
    }
    // Found once, kept for the process: a later change of the entry is not seen.
    desktopFile("org.chip.Unknown", "Type=Application\nName=Installed later\nExec=/bin/true\n");
    EXPECT_EQ(VoiceExcludedAppsRow::AppInfo::lookup("org.chip.Unknown").name, "org.chip.Unknown");
}

TEST_F(ExcludedAppsRowTest, TheChooserAddsTheChosenDesktopEntriesItCanReadWithoutRunningThem) {
    const fs::path marker = root.path() / "ran";
    const std::string runs = "Exec=/bin/sh -c 'touch " + marker.string() + "'\n";
    list = VoiceExcludedApps(Ids{"org.disk.Listed"});
    const fs::path listed = desktopFile("ORG.DISK.LISTED", "Type=Application\nName=Listed\n" + runs);
    const fs::path fresh = desktopFile("org.disk.Fresh", "Type=Application\nName=Fresh\nNoDisplay=true\n" + runs);
    const fs::path link = desktopFile("org.disk.Link", "Type=Link\nName=Link\nURL=https://example.com\n");
    const fs::path comma = desktopFile("org.disk.a,b", "Type=Application\nName=Comma\n" + runs);
    const fs::path text = root.path() / "notes.txt";
    testing::writeFile(text, "[Desktop Entry]\nType=Application\nName=Text\n" + runs);

    chooser->answer = std::vector<fs::path>{listed, link, comma, text, fresh};
    row.chooseFromDisk();
    ASSERT_EQ(chooser->requests.size(), 1u);
    const auto& request = chooser->requests[0];
    EXPECT_EQ(request.message, "选择要停用 Sivo 语音的应用");
    EXPECT_EQ(request.prompt, "停用语音");
    EXPECT_EQ(request.folder, "/usr/share/applications");
    EXPECT_EQ(request.patterns, Ids{"*.desktop"});
    EXPECT_TRUE(request.multiple);
    EXPECT_EQ(list.bundleIDs(), (Ids{"org.disk.Listed", "org.disk.Fresh"}));
    EXPECT_EQ(applies, 1);
    EXPECT_EQ(VoiceExcludedApps::fromStorageValue(list.storageValue()), list);

    // Nothing usable chosen: the unchanged list is applied once more.
    chooser->answer = std::vector<fs::path>{link};
    row.chooseFromDisk();
    EXPECT_EQ(applies, 2);
    // Cancelled: nothing at all.
    chooser->answer = std::nullopt;
    row.chooseFromDisk();
    EXPECT_EQ(applies, 2);
    EXPECT_EQ(list.bundleIDs().size(), 2u);
    EXPECT_FALSE(fs::exists(marker)) << "a chosen entry is read, never run";
}

// In a window: a click on the add chip pops the menu up where the click was, a
// choice stores the list in the preferences file; a click on a chip removes it.
TEST_F(ExcludedAppsRowTest, AWindowAddsFromTheMenuAndRemovesByChipIntoThePreferences) {
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    const PreferencesStore store(root.path() / "prefs.plist");
    list = VoiceExcludedApps(Ids{"org.window.Kept"});
    row.apply = [&] {
        ++applies;
        ASSERT_TRUE(store.set(VoiceExcludedApps::preferenceKey, list.storageValue()));
    };
    applications->launch({31, "org.window.Running", "Running"});
    ui::HostingView host;
    host.setRootBuilder([&] {
        return ui::frame(row.body(),
                         ui::FrameSpec::fixed(300, 200, ui::Alignment{ui::HAlign::trailing, ui::VAlign::top}));
    });
    host.setFrameSize({300, 200});
    auto click = [&](Point p) {
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, p));
        host.handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, p));
        host.rebuild();
    };
    auto chips = [&] { return host.rootView()->findAll("trailingFlow").at(0)->children(); };
    ASSERT_EQ(chips().size(), 2u);
    const Rect add = chips()[1]->frame();
    EXPECT_NEAR(add.maxX(), 300, 1e-9) << "the add chip ends the row at the trailing edge";
    const Point at{add.midX(), add.midY()};
    click(at);
    ASSERT_TRUE(host.menu());
    EXPECT_NEAR(host.menu()->frame().minX(), std::min(at.x, 300 - host.menu()->frame().width() - 4), 1e-9);
    EXPECT_EQ(host.menu()->items().at(1).title, "Running");
    const Rect item = host.menu()->itemRect(1);
    click({item.midX(), item.midY()});
    EXPECT_FALSE(host.menu());
    EXPECT_EQ(store.string(VoiceExcludedApps::preferenceKey), "org.window.Kept,org.window.Running");
    EXPECT_EQ(applies, 1);

    ASSERT_EQ(chips().size(), 3u);
    const Rect kept = chips()[0]->frame();
    click({kept.midX(), kept.midY()});
    EXPECT_EQ(store.string(VoiceExcludedApps::preferenceKey), "org.window.Running");
    EXPECT_EQ(applies, 2);
}

}  // namespace
}  // namespace sivo
