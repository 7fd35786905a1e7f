#include "platform/ui/WindowServer.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/graphics/CairoCanvas.h"

namespace sivo {

WindowServer::WindowServer() : screens_{defaultScreen()} {}

WindowServer& WindowServer::shared() {
    static WindowServer* server = new WindowServer();  // for the life of the process
    return *server;
}

Screen WindowServer::defaultScreen() { return Screen{Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875)}; }

std::optional<Screen> WindowServer::mainScreen() const {
    if (screens_.empty()) return std::nullopt;
    return screens_.front();
}

std::vector<Panel*> WindowServer::visiblePanels() {
    flushUpdates();
    std::vector<Panel*> out;
    for (Panel* p : panels_)
        if (p->isVisible()) out.push_back(p);
    return out;
}

Panel* WindowServer::panelAt(Point location) {
    for (Panel* panel : visiblePanels())
        if (panel->frame().contains(location)) return panel;
    return nullptr;
}

Point WindowServer::mouseLocation() const {
    if (host_)
        if (const auto pointer = host_->pointerLocation()) return *pointer;
    return mouse_;
}

Panel* WindowServer::click(Point location) {
    mouse_ = location;
    Panel* panel = panelAt(location);
    if (!panel) return nullptr;
    if (const auto content = panel->contentView()) {
        const Point local = panel->toViewCoordinates(location);
        content->handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, local));
        content->handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, local));
    }
    return panel;
}

Panel* WindowServer::scroll(Point location, double deltaY) {
    mouse_ = location;
    Panel* panel = panelAt(location);
    if (!panel) return nullptr;
    if (const auto content = panel->contentView())
        content->handle(ui::Event::wheel(panel->toViewCoordinates(location), deltaY));
    return panel;
}

void WindowServer::movePointer(Point location) {
    mouse_ = location;
    Panel* panel = panelAt(location);
    if (hovered_ && hovered_ != panel)
        if (const auto content = hovered_->contentView())
            content->handle(ui::Event::mouse(ui::Event::Type::mouseExited, hovered_->toViewCoordinates(location)));
    hovered_ = panel;
    if (panel)
        if (const auto content = panel->contentView())
            content->handle(ui::Event::mouse(ui::Event::Type::mouseMoved, panel->toViewCoordinates(location)));
}

void WindowServer::reset() {
    screens_ = {defaultScreen()};
    mouse_ = {};
    appearance_ = Appearance::light;
    pending_.clear();
}

void WindowServer::update(const void* key, std::function<void()> apply) {
    if (deferring_ == 0) {
        // The latest update of a panel wins: one kept from an earlier answer is stale.
        std::erase_if(pending_, [key](const auto& entry) { return entry.first == key; });
        apply();
        return;
    }
    for (auto& [k, f] : pending_)
        if (k == key) {
            f = std::move(apply);
            return;
        }
    pending_.emplace_back(key, std::move(apply));
}

void WindowServer::scheduleFlush() {
    if (pending_.empty() || flushDue_) return;
    flushDue_ = true;
    // Cleared when the task is done with or thrown away with its loop, so a loop
    // that ended first leaves no flush believed to be on its way.
    struct Due {
        ~Due() { WindowServer::shared().flushDue_ = false; }
    };
    MainLoop::main().postFrameAfter(FrameTimer::kInterval,
                                    [due = std::make_shared<Due>()] { WindowServer::shared().flushUpdates(); });
}

void WindowServer::flushUpdates() {
    // An update may ask for another; it runs in this same flush.
    while (!pending_.empty()) {
        auto [key, apply] = std::move(pending_.front());
        pending_.erase(pending_.begin());
        apply();
    }
}

void WindowServer::attach(Panel* p) { panels_.push_back(p); }

void WindowServer::detach(Panel* p) {
    if (host_) host_->panelWillClose(*p);
    if (hovered_ == p) hovered_ = nullptr;
    std::erase(panels_, p);
}

void WindowServer::bringToFront(Panel* p) {
    std::erase(panels_, p);
    panels_.insert(panels_.begin(), p);
}

Panel::Panel(Rect contentRect, unsigned styleMask, bool) : styleMask_(styleMask), frame_(contentRect) {
    WindowServer::shared().attach(this);
}

Panel::~Panel() {
    if (content_) content_->setDisplayHandler(nullptr);
    WindowServer::shared().detach(this);
}

void Panel::setContentView(std::shared_ptr<ui::HostingView> view) {
    if (content_) content_->setDisplayHandler(nullptr);
    content_ = std::move(view);
    if (!content_) return;
    // The content says when its drawing changed; the host, if any, draws it again.
    content_->setDisplayHandler([this] {
        if (PanelHost* host = WindowServer::shared().panelHost(); host && visible_) host->panelNeedsDisplay(*this);
    });
    content_->setFrameSize(frame_.size);
    if (PanelHost* host = WindowServer::shared().panelHost(); host && visible_) host->panelNeedsDisplay(*this);
}

void Panel::frameChanged() {
    if (PanelHost* host = WindowServer::shared().panelHost(); host && visible_) host->panelFrameChanged(*this);
}

void Panel::setFrame(const Rect& frame, bool) {
    const bool changed = frame != frame_;
    frame_ = frame;
    if (content_) content_->setFrameSize(frame.size);
    if (changed) frameChanged();
}

void Panel::setFrameOrigin(Point origin) {
    if (origin == frame_.origin) return;
    frame_.origin = origin;
    frameChanged();
}

void Panel::setContentSize(Size size) { setFrame(Rect(frame_.origin, size)); }

void Panel::setAlpha(double alpha) {
    alphaTimer_.stop();
    const double before = alpha_;
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    alphaAnimation_.setImmediately(alpha_);
    if (PanelHost* host = WindowServer::shared().panelHost(); host && visible_ && alpha_ != before)
        host->panelAlphaChanged(*this);
}

void Panel::animateAlpha(double target, double duration, std::function<void()> completion) {
    auto& loop = MainLoop::main();
    alphaAnimation_.setImmediately(alpha_);
    alphaAnimation_.animate(target, Animation::easeInOut(duration), loop.now());
    const double end = loop.now() + duration;
    alphaTimer_.start([this, end] {
        const double now = MainLoop::main().now();
        const double before = alpha_;
        alpha_ = alphaAnimation_.value(now);
        if (now >= end) {
            alpha_ = alphaAnimation_.target();
            alphaTimer_.stop();
        }
        if (PanelHost* host = WindowServer::shared().panelHost(); host && visible_ && alpha_ != before)
            host->panelAlphaChanged(*this);
    });
    // The completion belongs to the animation group, not to the panel: it comes when
    // the group's time is over, whatever happened to the panel meanwhile.
    loop.postAfter(duration, [completion = std::move(completion)] {
        if (completion) completion();
    });
}

void Panel::orderFrontRegardless() {
    visible_ = true;
    WindowServer::shared().bringToFront(this);
    // Ordered in again while shown: it comes to the front of its level all the same.
    if (PanelHost* host = WindowServer::shared().panelHost()) host->panelOrderedIn(*this);
}

void Panel::orderOut() {
    if (!visible_) return;
    visible_ = false;
    if (PanelHost* host = WindowServer::shared().panelHost()) host->panelOrderedOut(*this);
}

void Panel::render(Canvas& canvas) const {
    if (!content_) return;
    if (alpha_ >= 1) {
        content_->draw(canvas);
        return;
    }
    canvas.beginLayer(alpha_);
    content_->draw(canvas);
    canvas.endLayer();
}

Result<void> Panel::writePng(const std::filesystem::path& file, double pixelScale) const {
    CairoCanvas canvas(frame_.size, pixelScale, WindowServer::shared().appearance());
    render(canvas);
    return canvas.writePng(file);
}

nlohmann::json Panel::dump() const {
    auto r = [](double v) { return std::round(v * 1000) / 1000; };
    nlohmann::json j = {
        {"frame",
         {{"x", r(frame_.minX())},
          {"y", r(frame_.minY())},
          {"width", r(frame_.width())},
          {"height", r(frame_.height())}}},
        {"level", level_},
        {"collectionBehavior", collectionBehavior_},
        {"alpha", r(alpha_)},
        {"visible", visible_},
    };
    if (content_) j["content"] = content_->layoutDump();
    return j;
}

std::vector<Rect> Panel::tapFrames() const {
    std::vector<Rect> frames;
    if (!content_ || !content_->rootView()) return frames;
    const std::function<void(const ui::View&)> walk = [&](const ui::View& view) {
        if (view.isTappable()) {
            const Rect& r = view.frame();
            frames.push_back(Rect(frame_.minX() + r.minX(), frame_.maxY() - r.maxY(), r.width(), r.height()));
        }
        for (const auto& child : view.children()) walk(*child);
    };
    walk(*content_->rootView());
    return frames;
}

}  // namespace sivo
