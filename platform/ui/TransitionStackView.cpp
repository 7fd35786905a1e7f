#include "platform/ui/TransitionStackView.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/ui/HostingView.h"
#include "platform/ui/StackView.h"

namespace sivo::ui {

namespace {

double lerp(double from, double to, double t) { return from + (to - from) * t; }

// What a transition stack remembers between layouts (kept by the hosting view).
struct StackMemory {
    bool shown = false;
    struct Placed {
        ViewPtr view;
        Rect frame;
    };
    std::map<std::string, Placed> last;
    std::map<std::string, Placed> leaving;
};

}  // namespace

TransitionView::TransitionView(ViewPtr child, Transition transition)
    : ModifierView(std::move(child)), transition_(transition) {}

void TransitionView::setPhase(bool appearing, bool leaving, const Animation& animation) {
    appearing_ = appearing;
    leaving_ = leaving;
    animation_ = animation;
}

void TransitionView::place(const Rect& frame, LayoutPass& pass) {
    if (leaving_) {
        // Counts from 0 (in place) to 1 (gone) from the first layout that removes it.
        Animated away{1, animation_, 1};
        away.initial = 0;
        presence_ = 1 - std::clamp(pass.resolve(path_, "removal", away), 0.0, 1.0);
    } else {
        Animated in{1, animation_, 0};
        if (appearing_) in.initial = 0;
        presence_ = std::clamp(pass.resolve(path_, "insertion", in), 0.0, 1.0);
    }
    ModifierView::place(frame, pass);
}

Transform TransitionView::transform() const {
    const double s = lerp(transition_.scale, 1, presence_);
    const double ax = frame_.minX() + transition_.anchor.x * frame_.width();
    const double ay = frame_.minY() + transition_.anchor.y * frame_.height();
    const double away = 1 - presence_;
    return Transform::translation(ax + transition_.offset.dx * away, ay + transition_.offset.dy * away)
        .concat(Transform::scaling(s, s))
        .concat(Transform::translation(-ax, -ay));
}

void TransitionView::draw(Canvas& canvas) const {
    if (presence_ >= 1) {
        drawChildren(canvas);
        return;
    }
    const double alpha = std::clamp(lerp(transition_.opacity, 1, presence_), 0.0, 1.0);
    if (alpha <= 0) return;
    canvas.save();
    canvas.concat(transform());
    drawChildrenInLayer(canvas, alpha);
    canvas.restore();
}

const View* TransitionView::hitTest(Point p) const {
    if (leaving_) return nullptr;
    const Transform t = transform();
    if (!t.invertible()) return nullptr;
    return View::hitTest(t.inverted().apply(p));
}

void TransitionView::collectAt(Point p, std::vector<const View*>& chain) const {
    if (leaving_) return;
    const Transform t = transform();
    if (!t.invertible()) return;
    if (frame_.contains(p)) chain.push_back(this);
    collectChildrenAt(t.inverted().apply(p), chain);
}

void TransitionView::describe(nlohmann::json& j) const {
    j["presence"] = detail::round3(presence_);
    if (leaving_) j["leaving"] = true;
}

TransitionStackView::TransitionStackView(std::vector<ViewPtr> children, Alignment alignment, Animation animation)
    : alignment_(alignment), animation_(animation) {
    children_ = std::move(children);
    sortByZIndex(children_);
}

Size TransitionStackView::measure(const Proposal& p, LayoutPass& pass) { return measureOverlaid(children_, p, pass); }

namespace {

// The transition view of a child, under the z-index modifiers around it.
TransitionView* transitionOf(const ViewPtr& child) {
    View* v = child.get();
    while (auto z = dynamic_cast<ZIndexView*>(v)) v = z->content().get();
    return dynamic_cast<TransitionView*>(v);
}

}  // namespace

void TransitionStackView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    StackMemory scratch;
    StackMemory& memory = pass.host ? pass.host->viewState<StackMemory>(path_ + ".transitions") : scratch;
    std::map<std::string, StackMemory::Placed> now;
    for (auto& c : children_) {
        const Rect r = aligned(alignment_, frame, c->measure({frame.width(), frame.height()}, pass));
        const std::string& identity = c->identity();
        if (auto t = transitionOf(c)) {
            const bool appearing = memory.shown && !identity.empty() && !memory.last.count(identity);
            t->setPhase(appearing, false, animation_);
        }
        if (!identity.empty()) {
            memory.leaving.erase(identity);
            now[identity] = {c, r};
        }
        c->place(r, pass);
    }
    for (auto& [identity, placed] : memory.last)
        if (!now.count(identity) && transitionOf(placed.view) && !memory.leaving.count(identity))
            memory.leaving[identity] = placed;
    leaving_.clear();
    for (auto it = memory.leaving.begin(); it != memory.leaving.end();) {
        TransitionView* t = transitionOf(it->second.view);
        t->setPhase(false, true, animation_);
        it->second.view->place(it->second.frame, pass);
        if (t->presence() <= 0) {
            it = memory.leaving.erase(it);
            continue;
        }
        leaving_.push_back(it->second.view);
        ++it;
    }
    memory.last = std::move(now);
    memory.shown = true;
}

void TransitionStackView::draw(Canvas& canvas) const {
    for (const auto& v : leaving_) v->draw(canvas);
    drawChildren(canvas);
}

void TransitionStackView::describe(nlohmann::json& j) const {
    if (leaving_.empty()) return;
    nlohmann::json out = nlohmann::json::array();
    for (const auto& v : leaving_) out.push_back(v->identity());
    j["leaving"] = std::move(out);
}

ViewPtr transition(ViewPtr child, Transition t, std::string identity) {
    return id(std::make_shared<TransitionView>(std::move(child), t), std::move(identity));
}

ViewPtr transitionStack(std::vector<ViewPtr> children, Alignment alignment, Animation animation) {
    return std::make_shared<TransitionStackView>(std::move(children), alignment, animation);
}

}  // namespace sivo::ui
