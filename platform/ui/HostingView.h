#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/MainLoop.h"
#include "platform/base/Subscription.h"
#include "platform/graphics/Animation.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace sivo::ui {

class FieldEditor;
class TextSelectionController;

// What became of an event handed to a window's views.
enum class EventDisposition {
    ignored,
    handled,
    // A primary press on empty background: the window's host moves the window.
    windowDrag,
};

// Holds a view tree for a window: its root view (or a builder that makes it anew on
// rebuild()), its size, the state of its animations and the frame timer that runs
// while any of them moves. It is also the window's one entry for events (the real
// window's host and the tests call handle()): local monitors first, then hover,
// tooltips, taps, drags, secondary clicks, text selection and copying, and the
// wheel for scroll views.
class HostingView {
public:
    HostingView();
    virtual ~HostingView();
    HostingView(const HostingView&) = delete;
    HostingView& operator=(const HostingView&) = delete;

    void setRootView(ViewPtr root);
    void setRootBuilder(std::function<ViewPtr()> builder);
    // Builds the root anew from the builder and lays it out (inputs changed).
    void rebuild();
    const ViewPtr& rootView() const { return root_; }

    // The root's ideal size.
    Size fittingSize();
    void setFrameSize(Size size);
    Size frameSize() const { return size_; }
    // Lays the tree out at the current size and the loop's current time.
    void layout();

    // The views, then the tooltip over them.
    void draw(Canvas& canvas) const;
    // A click at `p` (top-left coordinates): runs the topmost tap action at once.
    bool click(Point p);
    // Whether a click on an inactive window acts at once.
    virtual bool acceptsFirstMouse() const { return false; }

    // The window's event entry.
    EventDisposition handle(const Event& event);
    // A local monitor sees every event of this window before its views and returns
    // true to swallow it. Monitors run in the order they were added.
    using Monitor = std::function<bool(const Event&)>;
    Subscription addLocalMonitor(Monitor monitor);

    // The tooltip on show: a help text and where the pointer rested.
    struct Tooltip {
        std::string text;
        Point location;
    };
    const std::optional<Tooltip>& tooltip() const { return tooltip_; }
    static constexpr double kTooltipDelay = 0.8;

    // The selected bytes of the selectable text at `path`, if the selection is there.
    // A selection in a selection group spans its texts in tree order.
    std::optional<std::pair<std::size_t, std::size_t>> selectionIn(const std::string& path) const;
    // The selected text; the parts in several texts of a group joined by line feeds.
    std::string selectedText() const;

    // The text field that has the keyboard focus and where its editing stands.
    const std::optional<FieldEditing>& fieldEditing() const;
    // The editing state of the field at `path`, when that field has the focus.
    FieldEditing* editingFor(const std::string& path);
    // Gives the focus to the field at `path` with the caret at its end (nothing: no
    // field has it).
    void focusField(const std::optional<std::string>& path);
    // Where the focused field's caret is (window coordinates), for an input method's
    // candidate window.
    std::optional<Rect> caretRect() const;

    // The pointer's shape over the window, and who hears of its changes (the real
    // window's host).
    Cursor cursor() const { return cursor_; }
    void setCursorHandler(std::function<void(Cursor)> handler) { onCursor_ = std::move(handler); }

    // Opens a menu over the views below `anchor` (window coordinates); it takes every
    // event until it closes. One menu at a time: a new one replaces it.
    void popUpMenu(std::vector<MenuItem> items, const Rect& anchor);
    void closeMenu();
    // Where the last mouse event of the window happened (a menu opened from a click
    // pops up there).
    std::optional<Point> mouseLocation() const { return mouseLocation_; }
    const PopUpMenu* menu() const { return menu_.get(); }

    // Runs an alert in the window: until a button is chosen it takes every event, and
    // then its completion runs with that button's code. One at a time: a second
    // alert waits for the first.
    void runModal(Alert alert);
    const AlertPanel* alert() const { return alert_.get(); }

    // The view at a tree position in the current tree.
    const View* viewAt(const std::string& path) const;

    // State that views keep between layouts by tree position (scroll offsets, row
    // heights). Dropped after a layout that did not ask for it.
    template <class T>
    T& viewState(const std::string& key) {
        auto& slot = viewStates_[key];
        slot.touched = true;
        if (!std::any_cast<T>(&slot.value)) slot.value = T{};
        return *std::any_cast<T>(&slot.value);
    }

    nlohmann::json layoutDump() const;
    // Expires when this window's views go: those who keep the window weakly hold this.
    std::weak_ptr<const void> lifetime() const { return lifetime_; }
    bool isAnimating() const { return animating_; }
    // Called after every layout and whenever the tooltip changes (the window redraws).
    void setDisplayHandler(std::function<void()> handler) { onDisplay_ = std::move(handler); }
    // Whether a window shows these views on screen (its host says so when it maps and
    // unmaps it). Views that draw on every frame keep a frame timer only while it
    // does; a change lays the views out again so they start or drop it.
    void setWindowVisible(bool visible);
    bool isWindowVisible() const { return windowVisible_; }
    // Asks the window to draw again without a layout (drawings that follow the clock).
    void setNeedsDisplay() { display(); }
    // Who paces the animation frames instead of the views' own timer: a window's host
    // that ticks them from its display's frame clock. After each layout it is told
    // whether frames are wanted and answers whether it runs them (calling tick() once
    // a frame); when it does not (its window is not on screen), the timer does.
    using FramePacer = std::function<bool(bool running)>;
    void setFramePacer(FramePacer pacer);
    // One animation frame: the views laid out at the loop's current time.
    void tick() { layout(); }

private:
    friend struct LayoutPass;
    double resolve(const std::string& key, const Animated& a, double now, bool& animating);
    void display();
    void updatePointer(std::optional<Point> p);
    void hideTooltip();
    EventDisposition mouseDown(const Event& e);
    EventDisposition mouseDragged(const Event& e);
    EventDisposition mouseUp(const Event& e);
    EventDisposition secondaryClick(const Event& e);
    EventDisposition scroll(const Event& e);
    EventDisposition keyDown(const Event& e);
    EventDisposition menuEvent(const Event& e);
    EventDisposition alertEvent(const Event& e);
    void updateCursor(const std::vector<const View*>& chain, std::optional<Point> p);

    struct State {
        AnimatedValue value;
        double key = 0;
        bool touched = false;
    };
    struct StateSlot {
        std::any value;
        bool touched = false;
    };
    struct Press {
        std::string tapPath;
        std::string dragPath;
        std::string fieldPath;
        Point start;
        bool selecting = false;
    };
    ViewPtr root_;
    std::function<ViewPtr()> builder_;
    Size size_;
    std::map<std::string, State> states_;
    std::map<std::string, StateSlot> viewStates_;
    bool animating_ = false;
    bool windowVisible_ = false;
    FrameTimer timer_;
    FramePacer pacer_;
    std::function<void()> onDisplay_;
    std::unique_ptr<FieldEditor> fieldEditor_;
    std::unique_ptr<TextSelectionController> textSelection_;

    std::shared_ptr<std::vector<std::pair<int, Monitor>>> monitors_;
    int nextMonitor_ = 0;
    std::set<std::string> hovered_;
    std::set<std::string> tracked_;
    std::string helpPath_;
    LoopHandle tooltipTimer_;
    std::optional<Tooltip> tooltip_;
    std::optional<Press> press_;
    Cursor cursor_ = Cursor::arrow;
    std::function<void(Cursor)> onCursor_;
    std::optional<Point> pointer_;
    std::optional<Point> mouseLocation_;
    std::unique_ptr<PopUpMenu> menu_;
    std::unique_ptr<AlertPanel> alert_;
    std::vector<Alert> pendingAlerts_;
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

// Hands the window that hosts it to `bind` whenever it is laid out in one (views
// that filter events by window keep it weakly). Draws nothing.
class HostWindowBinder final : public View {
public:
    using Bind = std::function<void(HostingView&)>;
    explicit HostWindowBinder(Bind bind) : bind_(std::move(bind)) {}
    const char* kind() const override { return "hostWindowBinder"; }
    Size measure(const Proposal&, LayoutPass&) override { return {}; }
    void place(const Rect& frame, LayoutPass& pass) override {
        frame_ = frame;
        if (pass.host && bind_) bind_(*pass.host);
    }

private:
    Bind bind_;
};

}  // namespace sivo::ui
