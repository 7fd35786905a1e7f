#include "platform/ui/InteractionViews.h"

#include <nlohmann/json.hpp>

namespace sivo::ui {

HoverView::HoverView(ViewPtr child, std::function<void(bool)> action)
    : ModifierView(std::move(child)), action_(std::move(action)) {}

PointerTrackingView::PointerTrackingView(ViewPtr child, std::function<void(std::optional<Point>)> action)
    : ModifierView(std::move(child)), action_(std::move(action)) {}

void PointerTrackingView::track(std::optional<Point> p) const {
    if (!action_) return;
    if (p)
        action_(Point{p->x - frame_.minX(), p->y - frame_.minY()});
    else
        action_(std::nullopt);
}

DragView::DragView(ViewPtr child, std::function<void(const DragValue&)> changed,
                   std::function<void(const DragValue&)> ended)
    : ModifierView(std::move(child)), changed_(std::move(changed)), ended_(std::move(ended)) {}

const View* DragView::hitTest(Point p) const {
    if (const View* inner = View::hitTest(p); inner && inner->isTappable()) return inner;
    return frame_.contains(p) ? this : nullptr;
}

SecondaryClickView::SecondaryClickView(ViewPtr child, std::function<void(Point)> action)
    : ModifierView(std::move(child)), action_(std::move(action)) {}

HelpView::HelpView(ViewPtr child, std::string text) : ModifierView(std::move(child)), text_(std::move(text)) {}

void HelpView::describe(nlohmann::json& j) const { j["help"] = text_; }

void HitTestingView::describe(nlohmann::json& j) const { j["enabled"] = enabled_; }

HitTestingView::HitTestingView(ViewPtr child, bool enabled) : ModifierView(std::move(child)), enabled_(enabled) {}

const View* HitTestingView::hitTest(Point p) const { return enabled_ ? View::hitTest(p) : nullptr; }

void HitTestingView::collectAt(Point p, std::vector<const View*>& chain) const {
    if (enabled_) View::collectAt(p, chain);
}

ViewPtr onHover(ViewPtr child, std::function<void(bool)> action) {
    return std::make_shared<HoverView>(std::move(child), std::move(action));
}
ViewPtr onContinuousHover(ViewPtr child, std::function<void(std::optional<Point>)> action) {
    return std::make_shared<PointerTrackingView>(std::move(child), std::move(action));
}
ViewPtr onDrag(ViewPtr child, std::function<void(const DragValue&)> changed,
               std::function<void(const DragValue&)> ended) {
    return std::make_shared<DragView>(std::move(child), std::move(changed), std::move(ended));
}
ViewPtr onSecondaryClick(ViewPtr child, std::function<void(Point)> action) {
    return std::make_shared<SecondaryClickView>(std::move(child), std::move(action));
}
ViewPtr help(ViewPtr child, std::string text) { return std::make_shared<HelpView>(std::move(child), std::move(text)); }
ViewPtr allowsHitTesting(ViewPtr child, bool enabled) {
    return std::make_shared<HitTestingView>(std::move(child), enabled);
}

}  // namespace sivo::ui
