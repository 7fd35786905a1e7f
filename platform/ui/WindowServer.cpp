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

Panel* WindowServer::click(Point location) {
    mouse_ = location;
    for (Panel* panel : visiblePanels()) {
        if (!panel->frame().contains(location)) continue;
        const auto content = panel->contentView();
        if (!content) return panel;
        const Point local = panel->toViewCoordinates(location);
        content->handle(ui::Event::mouse(ui::Event::Type::leftMouseDown, local));
        content->handle(ui::Event::mouse(ui::Event::Type::leftMouseUp, local));
        return panel;
    }
    return nullptr;
}

void WindowServer::reset() {
    screens_ = {defaultScreen()};
    mouse_ = {};
    appearance_ = Appearance::light;
    pending_.clear();
}

void WindowServer::update(const void* key, std::function<void()> apply) {
    if (deferring_ == 0) {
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
    MainLoop::main().postAfter(FrameTimer::kInterval,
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

void WindowServer::detach(Panel* p) { std::erase(panels_, p); }

void WindowServer::bringToFront(Panel* p) {
    std::erase(panels_, p);
    panels_.insert(panels_.begin(), p);
}

Panel::Panel(Rect contentRect, unsigned styleMask, bool) : styleMask_(styleMask), frame_(contentRect) {
    WindowServer::shared().attach(this);
}

Panel::~Panel() { WindowServer::shared().detach(this); }

void Panel::setContentView(std::shared_ptr<ui::HostingView> view) {
    content_ = std::move(view);
    if (content_) content_->setFrameSize(frame_.size);
}

void Panel::setFrame(const Rect& frame, bool) {
    frame_ = frame;
    if (content_) content_->setFrameSize(frame.size);
}

void Panel::setFrameOrigin(Point origin) { frame_.origin = origin; }

void Panel::setContentSize(Size size) { setFrame(Rect(frame_.origin, size)); }

void Panel::setAlpha(double alpha) {
    alphaTimer_.stop();
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    alphaAnimation_.setImmediately(alpha_);
}

void Panel::animateAlpha(double target, double duration, std::function<void()> completion) {
    auto& loop = MainLoop::main();
    alphaAnimation_.setImmediately(alpha_);
    alphaAnimation_.animate(target, Animation::easeInOut(duration), loop.now());
    const double end = loop.now() + duration;
    alphaTimer_.start([this, end] {
        const double now = MainLoop::main().now();
        alpha_ = alphaAnimation_.value(now);
        if (now >= end) {
            alpha_ = alphaAnimation_.target();
            alphaTimer_.stop();
        }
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
}

void Panel::orderOut() { visible_ = false; }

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
