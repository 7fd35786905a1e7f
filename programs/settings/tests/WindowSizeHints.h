#pragma once

#include <optional>
#include <string>

namespace sivo::testing {

// The size limits a window gave the window manager (its WM_NORMAL_HINTS); a limit
// it did not set is 0.
struct WindowSizeHints {
    int minWidth = 0, minHeight = 0;
    int maxWidth = 0, maxHeight = 0;
    bool operator==(const WindowSizeHints&) const = default;
};

// Nothing when the display cannot be opened or the window set no hints.
std::optional<WindowSizeHints> sizeHintsOf(const std::string& display, const std::string& window);

}  // namespace sivo::testing
