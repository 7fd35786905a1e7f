#include "XKeyboardMap.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

#include "platform/base/Text.h"

namespace sivo::testing {

bool mapCharacters(const std::string& display, const std::string& text) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    int first = 0, last = 0, perCode = 0;
    XDisplayKeycodes(x, &first, &last);
    KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(first), last - first + 1, &perCode);
    std::vector<int> spare;
    for (int code = first; code <= last; ++code) {
        const KeySym* syms = map + (code - first) * perCode;
        if (std::all_of(syms, syms + perCode, [](KeySym k) { return k == NoSymbol; })) spare.push_back(code);
    }
    XFree(map);
    bool ok = true;
    std::size_t next = 0;
    for (const char32_t c : text::toCodePoints(text)) {
        if (c < 0x80) continue;
        KeySym sym[2] = {static_cast<KeySym>(0x01000000 + c), static_cast<KeySym>(0x01000000 + c)};
        if (XKeysymToKeycode(x, sym[0]) != 0) continue;
        if (next == spare.size()) {
            ok = false;
            break;
        }
        XChangeKeyboardMapping(x, spare[next++], 2, sym, 1);
        XSync(x, False);
    }
    XCloseDisplay(x);
    return ok;
}

}  // namespace sivo::testing
