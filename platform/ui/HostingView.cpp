#include "platform/ui/HostingView.h"

#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"

namespace sivo::ui {

HostingView::HostingView() = default;
HostingView::~HostingView() = default;

double HostingView::resolve(const std::string& key, const Animated& a, double now, bool& animating) {
    auto [it, inserted] = states_.try_emplace(key);
    auto& state = it->second;
    state.touched = true;
    if (inserted) {
        state.value.setImmediately(a.value);
        state.key = a.key;
    } else if (state.key != a.key) {
        state.key = a.key;
        state.value.animate(a.value, a.animation, now);
    } else if (state.value.target() != a.value) {
        state.value.setImmediately(a.value);
    }
    if (!state.value.isSettled(now)) animating = true;
    return state.value.value(now);
}

void HostingView::setRootView(ViewPtr root) {
    builder_ = nullptr;
    root_ = std::move(root);
    layout();
}

void HostingView::setRootBuilder(std::function<ViewPtr()> builder) {
    builder_ = std::move(builder);
    rebuild();
}

void HostingView::rebuild() {
    if (builder_) root_ = builder_();
    layout();
}

Size HostingView::fittingSize() {
    if (!root_) return {};
    LayoutPass pass{this, MainLoop::main().now()};
    return root_->measure({}, pass);
}

void HostingView::setFrameSize(Size size) {
    if (size == size_) return;
    size_ = size;
    layout();
}

void HostingView::layout() {
    if (!root_) {
        timer_.stop();
        animating_ = false;
        return;
    }
    LayoutPass pass{this, MainLoop::main().now()};
    for (auto& [key, state] : states_) state.touched = false;
    root_->assignPaths("0");
    const Size s = root_->measure({size_.width, size_.height}, pass);
    root_->place(Rect((size_.width - s.width) / 2, (size_.height - s.height) / 2, s.width, s.height), pass);
    std::erase_if(states_, [](const auto& entry) { return !entry.second.touched; });
    animating_ = pass.animating;
    if (animating_)
        timer_.start([this] { layout(); });
    else
        timer_.stop();
    if (onDisplay_) onDisplay_();
}

void HostingView::draw(Canvas& canvas) const {
    if (root_) root_->draw(canvas);
}

bool HostingView::click(Point p) {
    if (!root_) return false;
    const View* hit = root_->hitTest(p);
    return hit && hit->performTap();
}

nlohmann::json HostingView::layoutDump() const {
    nlohmann::json j = {{"size", {{"width", detail::round3(size_.width)}, {"height", detail::round3(size_.height)}}}};
    if (root_) j["root"] = root_->dump();
    return j;
}

}  // namespace sivo::ui
