#include "shell/input/ClientCaret.h"

#include "platform/ui/WindowServer.h"

namespace sivo {

Rect ClientCaret::rect(imk::TextInput& client) {
    const Rect r = client.lineHeightRectangle(0);
    if (r.minX() == 0 && r.minY() == 0 && r.width() == 0 && r.height() == 0) {
        const Point mouse = WindowServer::shared().mouseLocation();
        return Rect(mouse.x, mouse.y, 1, 1);
    }
    return r;
}

}  // namespace sivo
