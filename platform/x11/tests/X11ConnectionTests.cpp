#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/X11Connection.h"
#include "testing/x11/PrivateXServer.h"

namespace sivo {
namespace {

// Listeners that add and remove listeners while an event is handed round: the
// global key stream and the clipboard come and go from inside their own handlers.
class X11Listeners : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xserver.running()) GTEST_SKIP() << "Xvfb cannot be started";
        connection = x11::X11Connection::open(xserver.display());
        ASSERT_TRUE(connection);
        other = xcb_connect(xserver.display().c_str(), nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    }
    void TearDown() override {
        connection.reset();
        if (other) xcb_disconnect(other);
    }

    // One property change on the root from another client, read and handed round.
    void event() {
        const std::uint32_t value = ++changes;
        xcb_change_property(other, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_CUT_BUFFER0, XCB_ATOM_CARDINAL, 32, 1,
                            &value);
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
        connection->sync();
        connection->dispatch();
    }
    // Whether `e` is one of the changes event() makes (the server sends others too).
    static bool ours(const void* e) {
        const auto* p = static_cast<const xcb_property_notify_event_t*>(e);
        return (p->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && p->atom == XCB_ATOM_CUT_BUFFER0;
    }

    testing::PrivateXServer xserver{320, 240};
    std::unique_ptr<x11::X11Connection> connection;
    xcb_connection_t* other = nullptr;
    xcb_window_t root = 0;
    std::uint32_t changes = 0;
};

TEST_F(X11Listeners, ChangesMadeWhileAnEventIsHandedRound) {
    // Listeners a, b and c (in that order); a does `act` on the first of our events.
    // The log has each call as "<name><event number>".
    struct Case {
        const char* name;
        std::function<void(x11::X11Connection&, std::vector<int>& tokens, std::function<void(const std::string&)> add)>
            act;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"nothing", [](auto&, auto&, auto) {}, "a1 b1 c1 a2 b2 c2"},
        {"removes itself", [](auto& x, auto& t, auto) { x.removeListener(t[0]); }, "a1 b1 c1 b2 c2"},
        {"removes one yet to hear", [](auto& x, auto& t, auto) { x.removeListener(t[1]); }, "a1 c1 a2 c2"},
        {"removes all", [](auto& x, auto& t, auto) { for (int token : t) x.removeListener(token); }, "a1"},
        {"adds one", [](auto&, auto&, auto add) { add("d"); }, "a1 b1 c1 a2 b2 c2 d2"},
        {"adds one and removes it", [](auto& x, auto& t, auto add) {
             add("d");
             x.removeListener(t.back());
         }, "a1 b1 c1 a2 b2 c2"},
        {"removes itself and adds one", [](auto& x, auto& t, auto add) {
             x.removeListener(t[0]);
             add("d");
         }, "a1 b1 c1 b2 c2 d2"},
        {"hands round again inside", [](auto& x, auto& t, auto) {
             x.removeListener(t[2]);
             x.dispatch();
         }, "a1 b1 a2 b2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        std::vector<int> tokens;
        int number = 0;
        std::function<void(const std::string&)> add = [&](const std::string& name) {
            tokens.push_back(connection->addListener([&log, &number, name](const void* e) {
                if (ours(e)) log += (log.empty() ? "" : " ") + name + std::to_string(number);
            }));
        };
        bool acted = false;
        // a keeps its own state alive past what it does: it must not be freed under it.
        const std::string a = "a";
        tokens.push_back(connection->addListener([&, a](const void* e) {
            if (!ours(e)) return;
            log += (log.empty() ? "" : " ") + a + std::to_string(number);
            if (acted) return;
            acted = true;
            c.act(*connection, tokens, add);
            log += a.substr(1);
        }));
        add("b");
        add("c");
        number = 1;
        event();
        number = 2;
        event();
        EXPECT_EQ(log, c.expected);
        for (int token : tokens) connection->removeListener(token);
    }
}

}  // namespace
}  // namespace sivo
