#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/x11/PrivateXServer.h"

namespace sivo::testing {
namespace {

// A property of `window` as 32-bit items, read over a connection of its own.
struct Reader {
    xcb_connection_t* c;
    explicit Reader(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {}
    ~Reader() { xcb_disconnect(c); }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
    xcb_atom_t atom(const char* name) const {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return a;
    }
    std::string bytes(xcb_window_t window, const char* name) const {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                   nullptr);
        std::string out;
        if (r) out.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
        return out;
    }
    std::vector<std::uint32_t> items(xcb_window_t window, const char* name) const {
        const std::string b = bytes(window, name);
        std::vector<std::uint32_t> out(b.size() / 4);
        if (!out.empty()) std::memcpy(out.data(), b.data(), out.size() * 4);
        return out;
    }
};

TEST(PrivateXServer, AnnouncedWindowManagerIsFoundAsClientsLookAndClaimsNoFeature) {
    PrivateXServer x(320, 240);
    ASSERT_TRUE(x.running());
    {
        Reader before(x.display());
        EXPECT_TRUE(before.items(before.root(), "_NET_SUPPORTING_WM_CHECK").empty());
    }
    ASSERT_TRUE(x.announceWindowManager("bench"));
    EXPECT_TRUE(x.announceWindowManager("bench"));  // once is enough

    Reader r(x.display());
    // The root names a window that names itself: what a client checks before it
    // believes a manager runs.
    const auto named = r.items(r.root(), "_NET_SUPPORTING_WM_CHECK");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(r.items(named[0], "_NET_SUPPORTING_WM_CHECK"), named);
    EXPECT_EQ(r.bytes(named[0], "_NET_WM_NAME"), "bench");
    // Nothing a client would then wait for the manager to do.
    const auto hints = r.items(r.root(), "_NET_SUPPORTED");
    for (const char* feature : {"_NET_WM_FRAME_DRAWN", "_NET_WM_SYNC_REQUEST", "_NET_ACTIVE_WINDOW",
                                "_NET_FRAME_EXTENTS", "_GTK_FRAME_EXTENTS"})
        EXPECT_EQ(std::count(hints.begin(), hints.end(), r.atom(feature)), 0) << feature;
    EXPECT_FALSE(hints.empty());
}

}  // namespace
}  // namespace sivo::testing
