#include "platform/ui/ViewKit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/base/MainLoop.h"

namespace sivo::ui {

namespace {

double round3(double v) { return std::round(v * 1000) / 1000; }

nlohmann::json rectJson(const Rect& r) {
    return {{"x", round3(r.minX())}, {"y", round3(r.minY())}, {"width", round3(r.width())}, {"height", round3(r.height())}};
}

double alignX(HAlign h, const Rect& outer, double width) {
    switch (h) {
        case HAlign::leading: return outer.minX();
        case HAlign::center: return outer.midX() - width / 2;
        case HAlign::trailing: return outer.maxX() - width;
    }
    return outer.minX();
}

double alignY(VAlign v, const Rect& outer, double height) {
    switch (v) {
        case VAlign::top: return outer.minY();
        case VAlign::center:
        case VAlign::firstTextBaseline: return outer.midY() - height / 2;
        case VAlign::bottom: return outer.maxY() - height;
    }
    return outer.minY();
}

Rect aligned(const Alignment& a, const Rect& outer, Size size) {
    return Rect(alignX(a.h, outer, size.width), alignY(a.v, outer, size.height), size.width, size.height);
}

bool isSpacer(const ViewPtr& v) { return dynamic_cast<const SpacerView*>(v.get()) != nullptr; }

}  // namespace

Path ShapeSpec::path(const Rect& r) const {
    switch (kind) {
        case ShapeKind::rectangle: return Path::rect(r);
        case ShapeKind::roundedRectangle: return Path::roundedRect(r, cornerRadius);
        case ShapeKind::capsule: return Path::capsule(r);
        case ShapeKind::circle: {
            const double d = std::min(r.width(), r.height());
            return Path::ellipse(Rect(r.midX() - d / 2, r.midY() - d / 2, d, d));
        }
        case ShapeKind::ellipse: return Path::ellipse(r);
    }
    return Path::rect(r);
}

double LayoutPass::resolve(const std::string& path, const char* property, const Animated& a) {
    if (!host) return a.value;
    auto [it, inserted] = host->states_.try_emplace(path + "." + property);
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

// ---- View ----

void View::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    for (auto& c : children_) c->place(Rect(frame.origin, c->measure({frame.width(), frame.height()}, pass)), pass);
}

void View::draw(Canvas& canvas) const { drawChildren(canvas); }

void View::drawChildren(Canvas& canvas) const {
    for (const auto& c : children_) c->draw(canvas);
}

std::optional<double> View::firstBaseline(Size, LayoutPass&) { return std::nullopt; }

const View* View::hitTest(Point p) const {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        if (const View* hit = (*it)->hitTest(p)) return hit;
    return nullptr;
}

void View::assignPaths(const std::string& path) {
    path_ = path;
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->assignPaths(path + "/" + std::to_string(i));
}

nlohmann::json View::dump() const {
    nlohmann::json j = {{"kind", kind()}, {"frame", rectJson(frame_)}};
    describe(j);
    if (!children_.empty()) {
        nlohmann::json kids = nlohmann::json::array();
        for (const auto& c : children_) kids.push_back(c->dump());
        j["children"] = std::move(kids);
    }
    return j;
}

std::vector<const View*> View::findAll(const std::string& kind) const {
    std::vector<const View*> out;
    if (kind == this->kind()) out.push_back(this);
    for (const auto& c : children_) {
        auto more = c->findAll(kind);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// ---- Leaves ----

TextView::TextView(std::string text, Font font, Color color)
    : text_(std::move(text)), font_(std::move(font)), color_(color) {}

const TextLayout& TextView::layout() const {
    if (!layout_) layout_ = std::make_unique<TextLayout>(text_, font_);
    return *layout_;
}

Size TextView::measure(const Proposal&, LayoutPass&) { return layout().size(); }

void TextView::draw(Canvas& canvas) const { canvas.drawText(layout(), frame_.origin, color_); }

std::optional<double> TextView::firstBaseline(Size, LayoutPass&) { return layout().baseline(); }

void TextView::describe(nlohmann::json& j) const {
    j["text"] = text_;
    j["font"] = font_.description();
    j["baseline"] = round3(layout().baseline());
}

ShapeView::ShapeView(ShapeSpec shape, Color fill, std::optional<Color> stroke, double lineWidth)
    : shape_(shape), fill_(fill), stroke_(stroke), lineWidth_(lineWidth) {}

Size ShapeView::measure(const Proposal& p, LayoutPass&) { return {p.width.value_or(0), p.height.value_or(0)}; }

void ShapeView::draw(Canvas& canvas) const {
    const Path path = shape_.path(frame_);
    canvas.fill(path, fill_);
    if (stroke_) canvas.stroke(path, *stroke_, lineWidth_);
}

void ShapeView::describe(nlohmann::json& j) const {
    static const char* names[] = {"rectangle", "roundedRectangle", "capsule", "circle", "ellipse"};
    j["shape"] = names[static_cast<int>(shape_.kind)];
    if (shape_.kind == ShapeKind::roundedRectangle) j["cornerRadius"] = shape_.cornerRadius;
}

namespace {

// Symbol outlines in a unit square, stroked.
std::optional<Path> symbolPath(const std::string& name) {
    auto poly = [](std::initializer_list<Point> pts) {
        Path p;
        bool first = true;
        for (auto q : pts) {
            if (first) p.moveTo(q);
            else p.lineTo(q);
            first = false;
        }
        return p;
    };
    if (name == "chevron.down") return poly({{0.18, 0.34}, {0.5, 0.66}, {0.82, 0.34}});
    if (name == "chevron.up") return poly({{0.18, 0.66}, {0.5, 0.34}, {0.82, 0.66}});
    if (name == "chevron.left") return poly({{0.64, 0.18}, {0.34, 0.5}, {0.64, 0.82}});
    if (name == "chevron.right") return poly({{0.36, 0.18}, {0.66, 0.5}, {0.36, 0.82}});
    if (name == "checkmark") return poly({{0.18, 0.54}, {0.4, 0.76}, {0.82, 0.26}});
    if (name == "xmark") {
        Path p = poly({{0.22, 0.22}, {0.78, 0.78}});
        p.append(poly({{0.78, 0.22}, {0.22, 0.78}}));
        return p;
    }
    return std::nullopt;
}

}  // namespace

SymbolView::SymbolView(std::string name, double pointSize, FontWeight weight, Color color)
    : name_(std::move(name)), pointSize_(pointSize), weight_(weight), color_(color) {}

bool SymbolView::isKnown(const std::string& name) { return symbolPath(name).has_value(); }

Size SymbolView::measure(const Proposal&, LayoutPass&) { return {pointSize_, pointSize_}; }

void SymbolView::draw(Canvas& canvas) const {
    auto path = symbolPath(name_);
    if (!path) return;
    double width = 0.09;
    if (weight_ == FontWeight::medium) width = 0.1;
    if (weight_ == FontWeight::semibold) width = 0.12;
    if (weight_ == FontWeight::bold) width = 0.14;
    const double s = pointSize_;
    const Transform t = Transform::translation(frame_.midX() - s / 2, frame_.midY() - s / 2).concat(Transform::scaling(s, s));
    canvas.stroke(path->transformed(t), color_, width * s);
}

void SymbolView::describe(nlohmann::json& j) const { j["symbol"] = name_; }

CanvasView::CanvasView(DrawFn draw, Size ideal) : draw_(std::move(draw)), ideal_(ideal) {}

Size CanvasView::measure(const Proposal& p, LayoutPass&) {
    return {p.width.value_or(ideal_.width), p.height.value_or(ideal_.height)};
}

void CanvasView::draw(Canvas& canvas) const {
    if (!draw_) return;
    canvas.save();
    canvas.translate(frame_.minX(), frame_.minY());
    draw_(canvas, frame_.size);
    canvas.restore();
}

Size GlassEffectView::measure(const Proposal& p, LayoutPass&) { return {p.width.value_or(0), p.height.value_or(0)}; }

void GlassEffectView::setContentView(ViewPtr content) {
    children_.clear();
    if (content) children_.push_back(std::move(content));
}

void GlassEffectView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    for (auto& c : children_) {
        c->measure({frame.width(), frame.height()}, pass);
        c->place(frame, pass);
    }
}

void GlassEffectView::draw(Canvas& canvas) const {
    if (frame_.width() <= 0 || frame_.height() <= 0) return;
    const Path shape = Path::roundedRect(frame_, cornerRadius_);
    const bool clear = style_ == 1;
    canvas.drawShadow(shape, Color::dynamic({0, 0, 0, 0.16}, {0, 0, 0, 0.38}), 10, {0, 3});
    canvas.blurBackdrop(shape, clear ? 6 : 16);
    canvas.fill(shape, clear ? Color::dynamic({1, 1, 1, 0.12}, {0, 0, 0, 0.12})
                             : Color::dynamic({0.98, 0.98, 0.99, 0.5}, {0.17, 0.17, 0.19, 0.5}));
    if (tint_) canvas.fill(shape, *tint_);
    // A thin light edge, as the material catches light along its rim.
    canvas.stroke(Path::roundedRect(frame_.insetBy(0.5, 0.5), std::max(0.0, cornerRadius_ - 0.5)),
                  Color::dynamic({1, 1, 1, 0.6}, {1, 1, 1, 0.16}), 1);
    if (!children_.empty()) {
        canvas.save();
        canvas.clip(shape);
        drawChildren(canvas);
        canvas.restore();
    }
}

void GlassEffectView::describe(nlohmann::json& j) const {
    j["style"] = style_;
    j["cornerRadius"] = round3(cornerRadius_);
    if (variant_) j["variant"] = *variant_;
    j["tinted"] = tint_.has_value();
}

// ---- Containers ----

StackView::StackView(Axis axis, std::vector<ViewPtr> children, HAlign h, VAlign v, double spacing)
    : axis_(axis), h_(h), v_(v), spacing_(spacing) {
    children_ = std::move(children);
}

std::vector<StackView::Slot> StackView::layoutChildren(const Proposal& p, LayoutPass& pass, Size& total) {
    const bool horizontal = axis_ == Axis::horizontal;
    std::vector<Slot> slots(children_.size());
    double along = 0, cross = 0, ascent = 0, descent = 0;
    int spacers = 0;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        auto& c = children_[i];
        if (isSpacer(c)) {
            const double m = static_cast<SpacerView&>(*c).minLength();
            slots[i].size = horizontal ? Size{m, 0} : Size{0, m};
            ++spacers;
        } else {
            slots[i].size = c->measure(horizontal ? Proposal{std::nullopt, p.height} : Proposal{p.width, std::nullopt}, pass);
            if (horizontal && v_ == VAlign::firstTextBaseline) slots[i].baseline = c->firstBaseline(slots[i].size, pass);
        }
        along += horizontal ? slots[i].size.width : slots[i].size.height;
        cross = std::max(cross, horizontal ? slots[i].size.height : slots[i].size.width);
        if (horizontal && v_ == VAlign::firstTextBaseline && !isSpacer(c)) {
            const double b = slots[i].baseline.value_or(slots[i].size.height);
            ascent = std::max(ascent, b);
            descent = std::max(descent, slots[i].size.height - b);
        }
    }
    if (children_.size() > 1) along += spacing_ * static_cast<double>(children_.size() - 1);
    const auto offered = horizontal ? p.width : p.height;
    if (spacers > 0 && offered && *offered > along) {
        const double extra = (*offered - along) / spacers;
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (!isSpacer(children_[i])) continue;
            (horizontal ? slots[i].size.width : slots[i].size.height) += extra;
        }
        along = *offered;
    }
    if (horizontal && v_ == VAlign::firstTextBaseline) cross = std::max(cross, ascent + descent);
    total = horizontal ? Size{along, cross} : Size{cross, along};
    return slots;
}

Size StackView::measure(const Proposal& p, LayoutPass& pass) {
    Size total;
    layoutChildren(p, pass, total);
    return total;
}

void StackView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    Size total;
    auto slots = layoutChildren({frame.width(), frame.height()}, pass, total);
    const bool horizontal = axis_ == Axis::horizontal;
    double ascent = 0;
    for (const auto& s : slots) ascent = std::max(ascent, s.baseline.value_or(s.size.height));
    double pos = horizontal ? frame.minX() : frame.minY();
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const Size sz = slots[i].size;
        Rect r;
        if (horizontal) {
            double y;
            if (v_ == VAlign::firstTextBaseline) {
                y = frame.minY() + (frame.height() - total.height) / 2 + ascent - slots[i].baseline.value_or(sz.height);
            } else {
                y = alignY(v_, frame, sz.height);
            }
            r = Rect(pos, y, sz.width, sz.height);
            pos += sz.width + spacing_;
        } else {
            r = Rect(alignX(h_, frame, sz.width), pos, sz.width, sz.height);
            pos += sz.height + spacing_;
        }
        children_[i]->place(r, pass);
    }
}

std::optional<double> StackView::firstBaseline(Size size, LayoutPass& pass) {
    Size total;
    auto slots = layoutChildren({size.width, size.height}, pass, total);
    if (axis_ == Axis::horizontal) {
        if (v_ == VAlign::firstTextBaseline) {
            double ascent = 0;
            bool any = false;
            for (const auto& s : slots) {
                ascent = std::max(ascent, s.baseline.value_or(s.size.height));
                any = any || s.baseline.has_value();
            }
            if (any) return (size.height - total.height) / 2 + ascent;
            return std::nullopt;
        }
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (auto b = children_[i]->firstBaseline(slots[i].size, pass)) {
                const Rect outer(0, 0, size.width, size.height);
                return alignY(v_, outer, slots[i].size.height) + *b;
            }
        }
        return std::nullopt;
    }
    double y = 0;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (auto b = children_[i]->firstBaseline(slots[i].size, pass)) return y + *b;
        y += slots[i].size.height + spacing_;
    }
    return std::nullopt;
}

ZStackView::ZStackView(std::vector<ViewPtr> children, Alignment alignment) : alignment_(alignment) {
    children_ = std::move(children);
}

Size ZStackView::measure(const Proposal& p, LayoutPass& pass) {
    Size total;
    for (auto& c : children_) {
        const Size s = c->measure(p, pass);
        total.width = std::max(total.width, s.width);
        total.height = std::max(total.height, s.height);
    }
    return total;
}

void ZStackView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    for (auto& c : children_) c->place(aligned(alignment_, frame, c->measure({frame.width(), frame.height()}, pass)), pass);
}

PaddingView::PaddingView(ViewPtr child, EdgeInsets insets) : insets_(insets) { children_.push_back(std::move(child)); }

Size PaddingView::measure(const Proposal& p, LayoutPass& pass) {
    Proposal inner = p;
    if (inner.width) inner.width = std::max(0.0, *inner.width - insets_.leading - insets_.trailing);
    if (inner.height) inner.height = std::max(0.0, *inner.height - insets_.top - insets_.bottom);
    const Size s = children_[0]->measure(inner, pass);
    return {s.width + insets_.leading + insets_.trailing, s.height + insets_.top + insets_.bottom};
}

void PaddingView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    const Rect inner(frame.minX() + insets_.leading, frame.minY() + insets_.top,
                     std::max(0.0, frame.width() - insets_.leading - insets_.trailing),
                     std::max(0.0, frame.height() - insets_.top - insets_.bottom));
    const Size s = children_[0]->measure({inner.width(), inner.height()}, pass);
    children_[0]->place(aligned(Alignment::center(), inner, s), pass);
}

std::optional<double> PaddingView::firstBaseline(Size size, LayoutPass& pass) {
    const Size inner{size.width - insets_.leading - insets_.trailing, size.height - insets_.top - insets_.bottom};
    if (auto b = children_[0]->firstBaseline(inner, pass)) return insets_.top + *b;
    return std::nullopt;
}

void PaddingView::describe(nlohmann::json& j) const {
    j["insets"] = {insets_.top, insets_.leading, insets_.bottom, insets_.trailing};
}

FrameView::FrameView(ViewPtr child, FrameSpec sizing) : sizing_(sizing) { children_.push_back(std::move(child)); }

Size FrameView::measure(const Proposal& p, LayoutPass& pass) {
    const double inf = std::numeric_limits<double>::infinity();
    auto axis = [&](std::optional<double> fixed, std::optional<double> mn, std::optional<double> mx,
                    std::optional<double> offered, double childIdeal) {
        if (fixed) return *fixed;
        double v = childIdeal;
        if (mx && *mx == inf && offered) v = *offered;
        else if (mx) v = std::min(v, *mx);
        if (mn) v = std::max(v, *mn);
        return v;
    };
    const Proposal inner{sizing_.width ? sizing_.width : p.width, sizing_.height ? sizing_.height : p.height};
    const Size child = children_[0]->measure(inner, pass);
    return {axis(sizing_.width, sizing_.minWidth, sizing_.maxWidth, p.width, child.width),
            axis(sizing_.height, sizing_.minHeight, sizing_.maxHeight, p.height, child.height)};
}

Size FrameView::childSize(Size mine, LayoutPass& pass) { return children_[0]->measure({mine.width, mine.height}, pass); }

void FrameView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    children_[0]->place(aligned(sizing_.alignment, frame, childSize(frame.size, pass)), pass);
}

std::optional<double> FrameView::firstBaseline(Size size, LayoutPass& pass) {
    const Size child = childSize(size, pass);
    if (auto b = children_[0]->firstBaseline(child, pass))
        return aligned(sizing_.alignment, Rect(0, 0, size.width, size.height), child).minY() + *b;
    return std::nullopt;
}

// ---- Modifiers ----

ModifierView::ModifierView(ViewPtr child) { children_.push_back(std::move(child)); }

Size ModifierView::measure(const Proposal& p, LayoutPass& pass) { return children_[0]->measure(p, pass); }

void ModifierView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    children_[0]->place(frame, pass);
}

std::optional<double> ModifierView::firstBaseline(Size size, LayoutPass& pass) {
    return children_[0]->firstBaseline(size, pass);
}

OpacityView::OpacityView(ViewPtr child, Animated opacity) : ModifierView(std::move(child)), opacity_(opacity) {}

void OpacityView::place(const Rect& frame, LayoutPass& pass) {
    current_ = std::clamp(pass.resolve(path_, "opacity", opacity_), 0.0, 1.0);
    ModifierView::place(frame, pass);
}

void OpacityView::draw(Canvas& canvas) const {
    if (current_ <= 0) return;
    if (current_ >= 1) {
        drawChildren(canvas);
        return;
    }
    canvas.beginLayer(current_);
    drawChildren(canvas);
    canvas.endLayer();
}

const View* OpacityView::hitTest(Point p) const { return current_ <= 0 ? nullptr : View::hitTest(p); }

void OpacityView::describe(nlohmann::json& j) const { j["opacity"] = round3(current_); }

ScaleView::ScaleView(ViewPtr child, Animated scale, UnitPoint anchor)
    : ModifierView(std::move(child)), scale_(scale), anchor_(anchor) {}

void ScaleView::place(const Rect& frame, LayoutPass& pass) {
    current_ = pass.resolve(path_, "scale", scale_);
    ModifierView::place(frame, pass);
}

Transform ScaleView::transform() const {
    const double ax = frame_.minX() + anchor_.x * frame_.width();
    const double ay = frame_.minY() + anchor_.y * frame_.height();
    return Transform::translation(ax, ay).concat(Transform::scaling(current_, current_)).concat(Transform::translation(-ax, -ay));
}

void ScaleView::draw(Canvas& canvas) const {
    if (current_ == 1) {
        drawChildren(canvas);
        return;
    }
    canvas.save();
    canvas.concat(transform());
    drawChildren(canvas);
    canvas.restore();
}

const View* ScaleView::hitTest(Point p) const {
    const Transform t = transform();
    if (!t.invertible()) return nullptr;
    return View::hitTest(t.inverted().apply(p));
}

void ScaleView::describe(nlohmann::json& j) const {
    j["scale"] = round3(current_);
    j["anchor"] = {anchor_.x, anchor_.y};
}

MaskView::MaskView(ViewPtr child, ShapeSpec shape, AnimatedSize size, Alignment alignment)
    : ModifierView(std::move(child)), shape_(shape), size_(size), alignment_(alignment) {}

void MaskView::place(const Rect& frame, LayoutPass& pass) {
    ModifierView::place(frame, pass);
    const double w = size_.width ? pass.resolve(path_, "maskWidth", *size_.width) : frame.width();
    const double h = size_.height ? pass.resolve(path_, "maskHeight", *size_.height) : frame.height();
    maskRect_ = aligned(alignment_, frame, {std::max(0.0, w), std::max(0.0, h)});
}

void MaskView::draw(Canvas& canvas) const {
    canvas.save();
    canvas.clip(shape_.path(maskRect_));
    drawChildren(canvas);
    canvas.restore();
}

const View* MaskView::hitTest(Point p) const {
    if (!shape_.path(maskRect_).contains(p)) return nullptr;
    return View::hitTest(p);
}

void MaskView::describe(nlohmann::json& j) const { j["mask"] = rectJson(maskRect_); }

DecorationView::DecorationView(ViewPtr child, ViewPtr decoration, AnimatedSize size, Alignment alignment, bool above)
    : ModifierView(std::move(child)), size_(size), alignment_(alignment), above_(above) {
    children_.push_back(std::move(decoration));
}

void DecorationView::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    children_[0]->place(frame, pass);
    const double w = size_.width ? pass.resolve(path_, "width", *size_.width) : frame.width();
    const double h = size_.height ? pass.resolve(path_, "height", *size_.height) : frame.height();
    const Size s{std::max(0.0, w), std::max(0.0, h)};
    children_[1]->measure({s.width, s.height}, pass);
    children_[1]->place(aligned(alignment_, frame, s), pass);
}

void DecorationView::draw(Canvas& canvas) const {
    if (above_) {
        children_[0]->draw(canvas);
        children_[1]->draw(canvas);
    } else {
        children_[1]->draw(canvas);
        children_[0]->draw(canvas);
    }
}

const View* DecorationView::hitTest(Point p) const {
    const View* first = above_ ? children_[1].get() : children_[0].get();
    const View* second = above_ ? children_[0].get() : children_[1].get();
    if (const View* hit = first->hitTest(p)) return hit;
    return second->hitTest(p);
}

TapView::TapView(ViewPtr child, std::function<void()> action, ShapeSpec area)
    : ModifierView(std::move(child)), action_(std::move(action)), area_(area) {}

const View* TapView::hitTest(Point p) const {
    if (const View* inner = View::hitTest(p); inner && inner->isTappable()) return inner;
    if (area_.path(frame_).contains(p)) return this;
    return nullptr;
}

bool TapView::performTap() const {
    if (!action_) return false;
    action_();
    return true;
}

// ---- Building ----

ViewPtr text(std::string s, Font font, Color color) { return std::make_shared<TextView>(std::move(s), std::move(font), color); }
ViewPtr shape(ShapeSpec s, Color fill) { return std::make_shared<ShapeView>(s, fill); }
ViewPtr symbol(std::string name, double pointSize, FontWeight weight, Color color) {
    return std::make_shared<SymbolView>(std::move(name), pointSize, weight, color);
}
ViewPtr canvas(CanvasView::DrawFn draw, Size ideal) { return std::make_shared<CanvasView>(std::move(draw), ideal); }
ViewPtr spacer(double minLength) { return std::make_shared<SpacerView>(minLength); }
ViewPtr hstack(std::vector<ViewPtr> children, VAlign alignment, double spacing) {
    return std::make_shared<StackView>(StackView::Axis::horizontal, std::move(children), HAlign::center, alignment, spacing);
}
ViewPtr vstack(std::vector<ViewPtr> children, HAlign alignment, double spacing) {
    return std::make_shared<StackView>(StackView::Axis::vertical, std::move(children), alignment, VAlign::center, spacing);
}
ViewPtr zstack(std::vector<ViewPtr> children, Alignment alignment) {
    return std::make_shared<ZStackView>(std::move(children), alignment);
}
ViewPtr padding(ViewPtr child, EdgeInsets insets) { return std::make_shared<PaddingView>(std::move(child), insets); }
ViewPtr frame(ViewPtr child, FrameSpec sizing) { return std::make_shared<FrameView>(std::move(child), sizing); }
ViewPtr opacity(ViewPtr child, Animated o) { return std::make_shared<OpacityView>(std::move(child), o); }
ViewPtr scaleEffect(ViewPtr child, Animated s, UnitPoint anchor) {
    return std::make_shared<ScaleView>(std::move(child), s, anchor);
}
ViewPtr mask(ViewPtr child, ShapeSpec s, AnimatedSize size, Alignment alignment) {
    return std::make_shared<MaskView>(std::move(child), s, size, alignment);
}
ViewPtr background(ViewPtr child, ViewPtr decoration, AnimatedSize size, Alignment alignment) {
    return std::make_shared<DecorationView>(std::move(child), std::move(decoration), size, alignment, false);
}
ViewPtr overlay(ViewPtr child, ViewPtr decoration, AnimatedSize size, Alignment alignment) {
    return std::make_shared<DecorationView>(std::move(child), std::move(decoration), size, alignment, true);
}
ViewPtr onTap(ViewPtr child, std::function<void()> action, ShapeSpec area) {
    return std::make_shared<TapView>(std::move(child), std::move(action), area);
}

// ---- Hosting ----

HostingView::HostingView() = default;
HostingView::~HostingView() = default;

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
    nlohmann::json j = {{"size", {{"width", round3(size_.width)}, {"height", round3(size_.height)}}}};
    if (root_) j["root"] = root_->dump();
    return j;
}

}  // namespace sivo::ui
