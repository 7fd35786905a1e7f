#pragma once

#include <optional>

#include "platform/base/Geometry.h"

namespace sivo {

class Panel;

// Who shows the window-server model's panels on a real display. The window server
// tells it of every change as it happens, so a host never polls: a panel ordered in
// or out, its frame moved or resized, its alpha changed (fades included, step by
// step), or its content asking to be drawn again. Calls come on the main thread;
// `panelWillClose` comes from the panel's destructor, the last call about it.
class PanelHost {
public:
    virtual ~PanelHost() = default;
    virtual void panelOrderedIn(Panel& panel) = 0;
    virtual void panelOrderedOut(Panel& panel) = 0;
    virtual void panelFrameChanged(Panel& panel) = 0;
    virtual void panelAlphaChanged(Panel& panel) = 0;
    virtual void panelNeedsDisplay(Panel& panel) = 0;
    virtual void panelWillClose(Panel& panel) = 0;
    // Where the pointer is on the display, wherever it is (global coordinates, y up);
    // nothing when the host cannot tell.
    virtual std::optional<Point> pointerLocation() const { return std::nullopt; }
};

}  // namespace sivo
