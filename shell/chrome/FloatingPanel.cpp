#include "shell/chrome/FloatingPanel.h"

#include <algorithm>
#include <cmath>

#include "platform/base/MainLoop.h"

namespace sivo {

struct FloatingPanel::Impl {
    Spring spring = FloatingPanel::glideSpring();
    FrameTimer glideTimer;
    double glideStart = 0;
    Point glideFrom{};
    Point glideTarget{};
    Vector glideV0{};
    double glideSettleAt = 0;
    int fadeGeneration = 0;
    std::shared_ptr<FirstMouseHostingView> hosting;
    Panel panel{Rect(), window::kStyleNonactivatingPanel, true};
};

FloatingPanel::FloatingPanel(ViewBuilder rootView) : impl_(std::make_shared<Impl>()) {
    impl_->glideStart = MainLoop::main().now();
    Panel& p = impl_->panel;
    p.setLevel(window::kPopUpMenuLevel);
    p.setOpaque(false);
    p.setBackgroundColor(Color::clear());
    p.setHasShadow(true);
    p.setReleasedWhenClosed(false);
    p.setCollectionBehavior(window::kCanJoinAllSpaces | window::kFullScreenAuxiliary);
    impl_->hosting = std::make_shared<FirstMouseHostingView>();
    impl_->hosting->setRootBuilder(std::move(rootView));
    p.setContentView(impl_->hosting);
}

FloatingPanel::~FloatingPanel() = default;

Panel& FloatingPanel::panel() { return impl_->panel; }
const Panel& FloatingPanel::panel() const { return impl_->panel; }
FirstMouseHostingView& FloatingPanel::hosting() { return *impl_->hosting; }

Size FloatingPanel::fittingSize() {
    const Size s = impl_->hosting->fittingSize();
    return {std::ceil(s.width), std::ceil(s.height)};
}

void FloatingPanel::showBottomCenter(ViewBuilder view, const Screen& screen) {
    impl_->hosting->setRootBuilder(std::move(view));
    const Size size = fittingSize();
    const Rect& v = screen.visibleFrame;
    place(Rect(v.midX() - size.width / 2, v.minY() + 0.18 * v.height(), size.width, size.height));
}

void FloatingPanel::showCentered(ViewBuilder view, const Screen& screen) {
    impl_->hosting->setRootBuilder(std::move(view));
    const Size size = fittingSize();
    const Rect& v = screen.visibleFrame;
    place(Rect(v.midX() - size.width / 2, v.midY() - size.height / 2, size.width, size.height));
}

void FloatingPanel::showNear(ViewBuilder view, const Rect& anchor) {
    impl_->hosting->setRootBuilder(std::move(view));
    const Size size = fittingSize();
    place(Rect(anchoredOrigin(size, anchor), size));
}

void FloatingPanel::glideNear(const Rect& anchor) { glideTo(anchoredOrigin(impl_->panel.frame().size, anchor)); }

void FloatingPanel::glideToBottomCenter(const Screen& screen) {
    const Rect& v = screen.visibleFrame;
    glideTo({v.midX() - impl_->panel.frame().width() / 2, v.minY() + 0.18 * v.height()});
}

void FloatingPanel::hide() {
    impl_->glideTimer.stop();
    ++impl_->fadeGeneration;
    impl_->panel.setAlpha(1);
    impl_->panel.orderOut();
}

void FloatingPanel::fadeOutAndHide(double duration) {
    impl_->glideTimer.stop();
    const int generation = ++impl_->fadeGeneration;
    std::weak_ptr<Impl> weak = impl_;
    impl_->panel.animateAlpha(0, duration, [weak, generation] {
        auto impl = weak.lock();
        // A show, place, hide or newer fade since then owns the panel now.
        if (!impl || impl->fadeGeneration != generation) return;
        impl->panel.orderOut();
        impl->panel.setAlpha(1);
    });
}

void FloatingPanel::place(const Rect& frame) {
    impl_->glideTimer.stop();
    ++impl_->fadeGeneration;
    impl_->panel.setAlpha(1);
    impl_->panel.setFrame(frame, false);
    impl_->panel.orderFrontRegardless();
}

Point FloatingPanel::anchoredOrigin(Size size, const Rect& anchor) {
    double x = anchor.minX();
    double y = anchor.minY() - size.height - 6;
    const auto& server = WindowServer::shared();
    std::optional<Screen> screen;
    for (const auto& s : server.screens()) {
        if (s.frame.intersects(anchor)) {
            screen = s;
            break;
        }
    }
    if (!screen) screen = server.mainScreen();
    if (!screen) return {x, y};
    const Rect& visible = screen->visibleFrame;
    if (y < visible.minY()) y = anchor.maxY() + 6;
    x = std::max(x, visible.minX());
    x = std::min(x, visible.maxX() - size.width);
    return {x, y};
}

void FloatingPanel::glideTo(Point target) {
    Impl& g = *impl_;
    const double now = MainLoop::main().now();
    Vector v0{};
    if (g.glideTimer.isRunning()) {
        // A redirected glide keeps its momentum.
        const double t = now - g.glideStart;
        v0 = {g.spring.velocity(g.glideFrom.x, g.glideTarget.x, g.glideV0.dx, t),
              g.spring.velocity(g.glideFrom.y, g.glideTarget.y, g.glideV0.dy, t)};
    }
    g.glideFrom = g.panel.frame().origin;
    g.glideTarget = target;
    g.glideStart = now;
    g.glideV0 = v0;
    g.glideSettleAt = std::max(g.spring.settlingDuration(g.glideFrom.x, target.x, v0.dx, kGlideEpsilon),
                               g.spring.settlingDuration(g.glideFrom.y, target.y, v0.dy, kGlideEpsilon));
    if (g.glideTimer.isRunning()) return;
    std::weak_ptr<Impl> weak = impl_;
    g.glideTimer.start([this, weak] {
        if (weak.lock()) glideTick();
    });
}

void FloatingPanel::glideTick() {
    Impl& g = *impl_;
    const double t = MainLoop::main().now() - g.glideStart;
    if (t >= g.glideSettleAt) {
        g.panel.setFrameOrigin(g.glideTarget);
        g.glideTimer.stop();
        return;
    }
    g.panel.setFrameOrigin({g.spring.value(g.glideFrom.x, g.glideTarget.x, g.glideV0.dx, t),
                            g.spring.value(g.glideFrom.y, g.glideTarget.y, g.glideV0.dy, t)});
}

bool FloatingPanel::isGliding() const { return impl_->glideTimer.isRunning(); }

int FloatingPanel::fadeGeneration() const { return impl_->fadeGeneration; }

}  // namespace sivo
