#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace sivo::testing {

// An application's window holding the input focus on an X server, on a connection of
// its own: which keys still reach an application.
class FocusedWindow {
public:
    struct Key {
        std::uint8_t keycode = 0;
        bool down = false;
        // The modifier state the server sent with it.
        std::uint16_t state = 0;
    };

    explicit FocusedWindow(const std::string& display);
    ~FocusedWindow();
    FocusedWindow(const FocusedWindow&) = delete;
    FocusedWindow& operator=(const FocusedWindow&) = delete;

    xcb_connection_t* connection() const { return c_; }
    // The key events that reached the window so far, once the server has sent all it
    // had; waits (round trip by round trip) until there are `count` of them or the
    // time-out passed.
    const std::vector<Key>& keys(std::size_t count = 0,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The key codes of the presses among them.
    std::vector<std::uint8_t> presses();

private:
    void sync();

    xcb_connection_t* c_;
    std::uint32_t window_ = 0;
    std::vector<Key> keys_;
};

}  // namespace sivo::testing
