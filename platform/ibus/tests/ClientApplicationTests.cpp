#include <gtest/gtest.h>

#include "platform/ibus/ClientApplication.h"

namespace sivo::ibus {
namespace {

using App = Workspace::InstalledApplication;

App entry(std::string id, std::optional<std::filesystem::path> executable) {
    App app;
    app.identifier = std::move(id);
    app.name = app.identifier;
    app.executable = std::move(executable);
    return app;
}

TEST(ClientApplication, WindowsToDesktopIds) {
    const std::vector<App> catalogue = {
        entry("firefox-esr", "/usr/lib/firefox-esr/firefox-esr"),
        entry("org.gnome.gedit", "/usr/bin/gedit"),
        entry("org.gnome.TextEditor", "/usr/bin/gnome-text-editor"),
        entry("code", "/usr/share/code/code"),
        entry("xterm", "/usr/bin/xterm"),
        entry("chromium", "/usr/bin/chromium"),
    };
    struct Case {
        const char* name;
        ClientApplication::Window window;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"the class is the id", {"Navigator", "firefox-esr", "/usr/lib/firefox-esr/firefox-esr"}, "firefox-esr"},
        {"the instance is the id, whatever the case", {"xterm", "XTerm", std::nullopt}, "xterm"},
        {"the id's last dotted part", {"gedit", "Gedit", "/usr/bin/gedit"}, "org.gnome.gedit"},
        {"the program the entry starts", {"gnome-text-editor", "Gnome-text-editor", "/usr/bin/gnome-text-editor"},
         "org.gnome.TextEditor"},
        {"the program, run from elsewhere", {"chromium-browser", "Chromium-browser", "/opt/x/chromium"}, "chromium"},
        {"the class wins over a program of another entry", {"code", "Code", "/usr/bin/xterm"}, "code"},
        {"nothing fits", {"sivo-test", "Sivo-test", "/tmp/sivo-test"}, std::nullopt},
        {"a window without WM_CLASS or process", {"", "", std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ClientApplication::identify(c.window, catalogue), c.expected) << c.name;
}

}  // namespace
}  // namespace sivo::ibus
