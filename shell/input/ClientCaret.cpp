#include "shell/input/ClientCaret.h"

#include "platform/ui/WindowServer.h"

namespace sivo {

Rect ClientCaret::rect(imk::TextInput& client) {
    const Rect r = client.lineHeightRectangle(0);
    if (isAllZero(r)) {
        const Point mouse = WindowServer::shared().mouseLocation();
        return Rect(mouse.x, mouse.y, 1, 1);
    }
    return r;
}

}  // namespace sivo
