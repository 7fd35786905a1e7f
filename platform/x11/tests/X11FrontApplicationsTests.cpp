#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11FrontApplications.h"
#include "testing/x11/PrivateXServer.h"

namespace sivo {
namespace {

// The test plays the window manager and its applications on a private X server:
// top-level windows with WM_CLASS and _NET_WM_PID, listed and activated on the root.
class X11Front : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xserver.running()) GTEST_SKIP() << "Xvfb cannot be started";
        connection = x11::X11Connection::open(xserver.display());
        ASSERT_TRUE(connection);
        wm = xcb_connect(xserver.display().c_str(), nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(wm)).data->root;
    }
    void TearDown() override {
        applications.reset();
        connection.reset();
        if (wm) xcb_disconnect(wm);
    }

    std::uint32_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(wm, xcb_intern_atom(wm, 0, std::strlen(name), name), nullptr);
        const std::uint32_t a = reply ? reply->atom : 0;
        std::free(reply);
        return a;
    }
    xcb_window_t window(const std::string& instance, const std::string& className, std::uint32_t pid) {
        const xcb_window_t w = xcb_generate_id(wm);
        xcb_create_window(wm, XCB_COPY_FROM_PARENT, w, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::string wmClass = instance + '\0' + className + '\0';
        xcb_change_property(wm, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.size(),
                            wmClass.data());
        if (pid) xcb_change_property(wm, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        clients.push_back(w);
        xcb_change_property(wm, XCB_PROP_MODE_REPLACE, root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            clients.size(), clients.data());
        return w;
    }
    void activate(xcb_window_t w) {
        xcb_change_property(wm, XCB_PROP_MODE_REPLACE, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &w);
        std::free(xcb_get_input_focus_reply(wm, xcb_get_input_focus(wm), nullptr));
    }

    testing::PrivateXServer xserver{320, 240};
    ManualMainLoop loop;
    ScopedMainLoop scoped{loop};
    std::unique_ptr<x11::X11Connection> connection;
    std::unique_ptr<x11::X11FrontApplications> applications;
    xcb_connection_t* wm = nullptr;
    xcb_window_t root = 0;
    std::vector<xcb_window_t> clients;
};

RunningApplication app(std::int32_t pid, std::string id, std::string name) { return {pid, id, name}; }

// Applications are named by desktop id where one is found, else by WM_CLASS; one per
// process; the active window's application is frontmost, and a switch to another
// application is told once, a switch between windows of one application not at all.
TEST_F(X11Front, TheActiveWindowsApplicationIsFrontmostAndSwitchesAreTold) {
    const xcb_window_t editor = window("gedit", "Gedit", 101);
    const xcb_window_t editorSecond = window("gedit", "Gedit", 101);
    const xcb_window_t terminal = window("xterm", "XTerm", 202);
    activate(editor);
    applications = std::make_unique<x11::X11FrontApplications>(
        *connection, [](const x11::X11FrontApplications::Window& w) -> std::optional<std::string> {
            if (w.className == "Gedit") return "org.gnome.gedit";
            return std::nullopt;
        });
    EXPECT_EQ(applications->frontmostApplication(), app(101, "org.gnome.gedit", "Gedit"));
    EXPECT_EQ(applications->runningApplications(),
              (std::vector<RunningApplication>{app(101, "org.gnome.gedit", "Gedit"), app(202, "XTerm", "XTerm")}));

    std::vector<RunningApplication> told;
    Subscription observing = applications->observeActivation([&](const RunningApplication& a) { told.push_back(a); });
    activate(terminal);
    EXPECT_TRUE(loop.runUntil([&] { return !told.empty(); }, 10.0));
    activate(editor);
    activate(editorSecond);
    EXPECT_TRUE(loop.runUntil([&] { return told.size() >= 2; }, 10.0));
    connection->sync();
    connection->dispatch();
    EXPECT_EQ(told, (std::vector<RunningApplication>{app(202, "XTerm", "XTerm"), app(101, "org.gnome.gedit", "Gedit")}));
    EXPECT_EQ(applications->frontmostApplication(), app(101, "org.gnome.gedit", "Gedit"));
}

}  // namespace
}  // namespace sivo
