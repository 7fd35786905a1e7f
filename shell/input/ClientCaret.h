#pragma once

#include "platform/base/Geometry.h"
#include "platform/imk/InputMethodKit.h"

namespace sivo {

// The caret rule every window placed at the text follows (candidate window, status
// chip, translate messages, voice display).
struct ClientCaret {
    ClientCaret() = delete;
    // The client's line-height rectangle of character 0, or the mouse location
    // (1 × 1) when the client reports none.
    static Rect rect(imk::TextInput& client);
    // A rectangle that is all zero: the client reports no caret.
    static bool isAllZero(const Rect& r) { return r.minX() == 0 && r.minY() == 0 && r.width() == 0 && r.height() == 0; }
};

}  // namespace sivo
