#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "platform/base/Color.h"
#include "platform/base/Geometry.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Result.h"
#include "platform/graphics/Animation.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/PanelHost.h"
#include "platform/ui/ViewKit.h"

// The model of the desktop the program's windows live on: screens in y-up global
// coordinates (each with the visible part left by the menu bar and Dock), the mouse
// location, the application's light or dark appearance, and the floating panels.
// Nothing here touches a real display; panels are drawn on request (PNG or display
// list) and their state is read by tests. A `PanelHost`, when one is installed, is
// told of every change to the panels and shows them on a real display.
namespace sivo {

struct Screen {
    Rect frame;
    Rect visibleFrame;
    bool operator==(const Screen&) const = default;
};

class Panel;

class WindowServer {
public:
    static WindowServer& shared();

    // Screens in the platform's order; the first is the main screen.
    const std::vector<Screen>& screens() const { return screens_; }
    void setScreens(std::vector<Screen> screens) { screens_ = std::move(screens); }
    std::optional<Screen> mainScreen() const;
    // One screen of 1440 × 900 whose visible frame is 0, 0, 1440, 875.
    static Screen defaultScreen();

    // The display's pointer when a host shows the panels and can tell; otherwise the
    // last location the window server was given.
    Point mouseLocation() const;
    void setMouseLocation(Point p) { mouse_ = p; }

    // The appearance the application is pinned to; dynamic colours resolve to it.
    Appearance appearance() const { return appearance_; }
    void setAppearance(Appearance a) { appearance_ = a; }

    // Ordered-in panels, front to back (pending updates made first).
    std::vector<Panel*> visiblePanels();

    // A click of the primary button at `location` (global coordinates, y up): the
    // mouse moves there, and the frontmost visible panel under it gets the press and
    // the release in its own coordinates. The panel that got them, or null.
    Panel* click(Point location);
    // A wheel turn of `deltaY` lines at `location`, to the frontmost visible panel
    // under it. The panel that got it, or null.
    Panel* scroll(Point location, double deltaY);
    // The pointer moved to `location`: the frontmost visible panel under it hears the
    // move, the one it was over before (if another) hears it leave.
    void movePointer(Point location);

    // The host that shows the panels, or null (nothing shown; the default). Not owned;
    // whoever installs it removes it before it goes.
    PanelHost* panelHost() const { return host_; }
    void setPanelHost(PanelHost* host) { host_ = host; }

    // Back to one default screen, mouse at the origin, light appearance, no pending
    // updates (tests).
    void reset();

    // A panel's update that an answer to a client need not wait for: the answer goes
    // out first and the panel is drawn at the next display frame, once however many
    // answers came within it. While a `DeferredUpdates` scope is open the update is
    // kept, only the latest per `key`, and the scope's end asks for a flush one frame
    // later; otherwise it runs at once. Reading the panels (visiblePanels, click)
    // flushes first, so nobody sees a panel behind its updates.
    void update(const void* key, std::function<void()> apply);
    void flushUpdates();
    class DeferredUpdates {
    public:
        DeferredUpdates() { ++shared().deferring_; }
        ~DeferredUpdates() {
            if (--shared().deferring_ == 0) shared().scheduleFlush();
        }
        DeferredUpdates(const DeferredUpdates&) = delete;
        DeferredUpdates& operator=(const DeferredUpdates&) = delete;
    };

private:
    friend class Panel;
    WindowServer();
    void attach(Panel* p);
    void detach(Panel* p);
    void bringToFront(Panel* p);
    Panel* panelAt(Point location);

    std::vector<Screen> screens_;
    PanelHost* host_ = nullptr;
    Panel* hovered_ = nullptr;
    Point mouse_{};
    Appearance appearance_ = Appearance::light;
    std::vector<Panel*> panels_;  // front to back
    void scheduleFlush();

    int deferring_ = 0;
    bool flushDue_ = false;
    std::vector<std::pair<const void*, std::function<void()>>> pending_;  // in the order first asked
};

// Style, level and collection-behaviour numbers as the platform defines them.
namespace window {
constexpr unsigned kStyleNonactivatingPanel = 1u << 7;
constexpr unsigned kCanJoinAllSpaces = 1u << 0;
constexpr unsigned kFullScreenAuxiliary = 1u << 8;
constexpr int kPopUpMenuLevel = 101;
}  // namespace window

// A borderless window: frame in screen coordinates, level, collection behaviour,
// alpha, ordered-in state and one content view.
class Panel {
public:
    Panel(Rect contentRect, unsigned styleMask, bool deferred);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    unsigned styleMask() const { return styleMask_; }
    int level() const { return level_; }
    void setLevel(int level) { level_ = level; }
    unsigned collectionBehavior() const { return collectionBehavior_; }
    void setCollectionBehavior(unsigned behavior) { collectionBehavior_ = behavior; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    const Color& backgroundColor() const { return background_; }
    void setBackgroundColor(Color c) { background_ = c; }
    bool hasShadow() const { return shadow_; }
    void setHasShadow(bool shadow) { shadow_ = shadow; }
    bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
    void setReleasedWhenClosed(bool released) { releasedWhenClosed_ = released; }

    const std::shared_ptr<ui::HostingView>& contentView() const { return content_; }
    void setContentView(std::shared_ptr<ui::HostingView> view);

    const Rect& frame() const { return frame_; }
    void setFrame(const Rect& frame, bool display = true);
    void setFrameOrigin(Point origin);
    void setContentSize(Size size);

    double alpha() const { return alpha_; }
    // Sets the alpha at once; a running alpha animation stops moving it (its
    // completion still comes at its end, as the platform's does).
    void setAlpha(double alpha);
    // Animates the alpha over `duration` (ease-in-ease-out) and runs `completion` on
    // the main loop when the animation's time is over.
    void animateAlpha(double target, double duration, std::function<void()> completion);
    bool isAnimatingAlpha() const { return alphaTimer_.isRunning(); }

    bool isVisible() const { return visible_; }
    // Shows the window in front without activating the application.
    void orderFrontRegardless();
    void orderOut();

    // Draws the content at the panel's alpha, the panel's top-left at the canvas origin.
    void render(Canvas& canvas) const;
    // The panel alone on a transparent background, at `pixelScale` pixels per point,
    // in the window server's appearance.
    Result<void> writePng(const std::filesystem::path& file, double pixelScale = 2) const;
    nlohmann::json dump() const;
    // The frames of the views that act on a click (buttons, rows), in global
    // coordinates, in the order of the view tree.
    std::vector<Rect> tapFrames() const;
    // A point in global coordinates in the panel's view coordinates (top-left origin).
    Point toViewCoordinates(Point global) const { return {global.x - frame_.minX(), frame_.maxY() - global.y}; }

private:
    unsigned styleMask_;
    int level_ = 0;
    unsigned collectionBehavior_ = 0;
    bool opaque_ = true;
    Color background_ = Color::white(0.93);
    bool shadow_ = false;
    bool releasedWhenClosed_ = true;
    std::shared_ptr<ui::HostingView> content_;
    Rect frame_;
    double alpha_ = 1;
    bool visible_ = false;
    AnimatedValue alphaAnimation_;
    FrameTimer alphaTimer_;
    void frameChanged();
};

}  // namespace sivo
