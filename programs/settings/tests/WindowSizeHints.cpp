#include "WindowSizeHints.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sivo::testing {

std::optional<WindowSizeHints> sizeHintsOf(const std::string& display, const std::string& window) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return std::nullopt;
    XSizeHints hints{};
    long supplied = 0;
    const Status got = XGetWMNormalHints(x, std::stoul(window), &hints, &supplied);
    XCloseDisplay(x);
    if (!got) return std::nullopt;
    WindowSizeHints h;
    if (hints.flags & PMinSize) h.minWidth = hints.min_width, h.minHeight = hints.min_height;
    if (hints.flags & PMaxSize) h.maxWidth = hints.max_width, h.maxHeight = hints.max_height;
    return h;
}

}  // namespace sivo::testing
