#include "testing/x11/PrivateXServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cairo.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace sivo::testing {

namespace {

// Reads the display number Xvfb writes once it takes connections; empty when it
// ended first or took longer than `seconds`.
std::string awaitReady(int fd, double seconds) {
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) return {};
        if (c == '\n') return number;
        number += c;
    }
}

}  // namespace

PrivateXServer::PrivateXServer(int width, int height, std::string extraArguments) {
    namespace fs = std::filesystem;
    // A display nobody holds; when another test takes the same one at the same
    // moment, the server that loses the lock ends and the next number is tried.
    for (int n = 100 + (::getpid() % 50); n < 400 && pid_ <= 0; ++n) {
        if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
            fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            continue;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Its output goes nowhere: a pipe the caller reads must not stay open in it.
        if (devNull >= 0) {
            posix_spawn_file_actions_adddup2(&actions, devNull, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, devNull, STDERR_FILENO);
        }
        std::vector<std::string> args{"Xvfb",         ":" + std::to_string(n),
                                      "-displayfd",   "3",
                                      "-screen",      "0",
                                      std::to_string(width) + "x" + std::to_string(height) + "x24",
                                      "-nolisten",    "tcp",
                                      "-noreset"};
        if (!extraArguments.empty()) args.push_back(extraArguments);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (devNull >= 0) ::close(devNull);
        ::close(fds[1]);
        if (pid <= 0) {
            ::close(fds[0]);
            return;
        }
        const std::string number = awaitReady(fds[0], 30);
        ::close(fds[0]);
        if (number.empty()) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            continue;
        }
        pid_ = pid;
        display_ = ":" + number;
    }
}

PrivateXServer::~PrivateXServer() {
    if (manager_) xcb_disconnect(manager_);
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

Image PrivateXServer::capture(int x, int y, int width, int height) const {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    Image out;
    if (!xcb_connection_has_error(c)) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), ~0u),
            nullptr);
        if (reply && xcb_get_image_data_length(reply) >= width * height * 4) {
            out = Image(width, height);
            const auto* src = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
            std::uint32_t* dst = out.mutableData();
            for (int i = 0; i < width * height; ++i) dst[i] = src[i] | 0xff000000u;
        }
        std::free(reply);
    }
    xcb_disconnect(c);
    return out;
}

void PrivateXServer::click(int x, int y) const {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    if (!xcb_connection_has_error(c)) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_disconnect(c);
}

bool PrivateXServer::announceWindowManager(const std::string& name) {
    if (!running() || manager_) return manager_ != nullptr;
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    auto atom = [c](const char* atomName) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(atomName)), atomName), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return a;
    };
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK"), supported = atom("_NET_SUPPORTED");
    const xcb_atom_t wmName = atom("_NET_WM_NAME"), utf8 = atom("UTF8_STRING");
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t overrideRedirect = 1;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    // The supporting window names itself, as the root names it.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, check, XCB_ATOM_WINDOW, 32, 1, &window);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, wmName, utf8, 8, static_cast<std::uint32_t>(name.size()),
                        name.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, check, XCB_ATOM_WINDOW, 32, 1, &window);
    // Only the hints of this check itself: a client waits on none of the manager's.
    const xcb_atom_t hints[] = {supported, check};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, supported, XCB_ATOM_ATOM, 32, 2, hints);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (xcb_connection_has_error(c) || check == XCB_ATOM_NONE || supported == XCB_ATOM_NONE) {
        xcb_disconnect(c);
        return false;
    }
    manager_ = c;
    return true;
}

PixelDifference difference(const Image& drawn, const Image& captured) {
    if (drawn.isEmpty() || drawn.pixelWidth() != captured.pixelWidth() ||
        drawn.pixelHeight() != captured.pixelHeight())
        return {};
    PixelDifference d{0, 0};
    const std::size_t count = static_cast<std::size_t>(drawn.pixelWidth()) * drawn.pixelHeight();
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        for (int shift : {0, 8, 16}) {
            const int a = (drawn.data()[i] >> shift) & 0xff, b = (captured.data()[i] >> shift) & 0xff;
            d.largest = std::max(d.largest, std::abs(a - b));
            sum += std::abs(a - b);
        }
    d.mean = sum / (3.0 * static_cast<double>(count));
    return d;
}

bool savePng(const Image& image, const std::filesystem::path& file) {
    if (image.isEmpty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.data())), CAIRO_FORMAT_ARGB32,
        image.pixelWidth(), image.pixelHeight(), image.stride());
    const bool ok = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace sivo::testing
