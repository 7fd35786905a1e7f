#include "shell/candidate/CandidateGlassStage.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "shell/candidate/CandidateViews.h"
#include "shell/candidate/GlassContainerView.h"
#include "shell/candidate/StageNode.h"
#include "shell/chrome/GlassChrome.h"

namespace sivo {

namespace {

double nowSeconds() { return MainLoop::main().now(); }

Size ceilSize(Size s) { return {std::ceil(std::max(0.0, s.width)), std::ceil(std::max(0.0, s.height))}; }

double round3(double v) { return std::round(v * 1000) / 1000; }

// One of the stage's hosting views (capsule, tip, expand), drawn at a frame with a
// scale about its centre and an opacity, like a layer-backed view.
class HostedContentView final : public StageNode {
public:
    HostedContentView(const char* name, std::shared_ptr<ui::HostingView> host) : name_(name), host_(std::move(host)) {}
    const char* kind() const override { return name_; }
    double scale = 1;
    double opacity = 1;
    bool hidden = false;
    bool takesClicks = true;
    std::function<void()> clickAction;  // a click recogniser over the whole view

    Transform transform() const {
        const double cx = frame_.midX(), cy = frame_.midY();
        return Transform::translation(cx, cy)
            .concat(Transform::scaling(scale, scale))
            .concat(Transform::translation(-cx, -cy))
            .concat(Transform::translation(frame_.minX(), frame_.minY()));
    }

    void draw(Canvas& canvas) const override {
        if (hidden || opacity <= 0 || !host_) return;
        canvas.save();
        canvas.concat(transform());
        if (opacity < 1) canvas.beginLayer(opacity);
        host_->draw(canvas);
        if (opacity < 1) canvas.endLayer();
        canvas.restore();
    }

    const View* hitTest(Point p) const override {
        if (hidden || opacity <= 0 || !takesClicks || !host_) return nullptr;
        const Transform t = transform();
        if (!t.invertible()) return nullptr;
        const Point local = t.inverted().apply(p);
        const Size s = host_->frameSize();
        if (local.x < 0 || local.y < 0 || local.x >= s.width || local.y >= s.height) return nullptr;
        if (clickAction) return this;
        return host_->rootView() ? host_->rootView()->hitTest(local) : nullptr;
    }
    bool performTap() const override {
        if (!clickAction) return false;
        auto action = clickAction;
        action();
        return true;
    }
    bool isTappable() const override { return static_cast<bool>(clickAction); }
    void collectTexts(std::vector<std::string>& texts) const override {
        StageNode::collectTexts(texts);
        if (host_ && host_->rootView()) host_->rootView()->collectTexts(texts);
    }

protected:
    void describe(nlohmann::json& j) const override {
        j["scale"] = round3(scale);
        j["opacity"] = round3(opacity);
        j["hidden"] = hidden;
        if (host_) j["content"] = host_->layoutDump();
    }

private:
    const char* name_;
    std::shared_ptr<ui::HostingView> host_;
};

// The old content during a morph: its laid-out view tree, drawn where it was.
class GhostView final : public StageNode {
public:
    const char* kind() const override { return "ghost"; }
    ui::ViewPtr content;
    double opacity = 1;
    Point contentOffset;
    void draw(Canvas& canvas) const override {
        if (!content || opacity <= 0) return;
        canvas.save();
        canvas.clip(Path::rect(frame_));
        canvas.translate(frame_.minX() + contentOffset.x, frame_.minY() + contentOffset.y);
        if (opacity < 1) canvas.beginLayer(opacity);
        content->draw(canvas);
        if (opacity < 1) canvas.endLayer();
        canvas.restore();
    }
    const View* hitTest(Point) const override { return nullptr; }

protected:
    void describe(nlohmann::json& j) const override { j["opacity"] = round3(opacity); }
};

// The capsule's content, clipped to the capsule's rounded outline.
class ContentClipView final : public StageNode {
public:
    const char* kind() const override { return "contentClip"; }
    double cornerRadius = 0;
    std::shared_ptr<HostedContentView> host;
    std::shared_ptr<GhostView> ghost;
    void sync() {
        children_.clear();
        children_.push_back(host);
        if (ghost && ghost->content) children_.push_back(ghost);
    }
    void draw(Canvas& canvas) const override {
        canvas.save();
        canvas.clip(Path::roundedRect(frame_, cornerRadius));
        drawChildren(canvas);
        canvas.restore();
    }
    const View* hitTest(Point p) const override {
        if (!Path::roundedRect(frame_, cornerRadius).contains(p)) return nullptr;
        return View::hitTest(p);
    }
};

class StageRootView final : public StageNode {
public:
    explicit StageRootView(std::function<void()> placeChildren) : placeChildren_(std::move(placeChildren)) {}
    const char* kind() const override { return "candidateStage"; }
    void place(const Rect& frame, ui::LayoutPass&) override {
        frame_ = frame;
        if (placeChildren_) placeChildren_();
    }
    void adopt(std::vector<ui::ViewPtr> children) { children_ = std::move(children); }

private:
    std::function<void()> placeChildren_;
};

}  // namespace

struct CandidateGlassStage::Tree {
    std::shared_ptr<StageRootView> root;
    std::shared_ptr<GlassContainerView> container;
    std::shared_ptr<ui::GlassEffectView> capsuleGlass;
    std::shared_ptr<ContentClipView> contentClip;
    std::shared_ptr<HostedContentView> capsuleHostView;
    std::shared_ptr<GhostView> ghost;
    std::shared_ptr<ui::GlassEffectView> tipGlass;
    std::shared_ptr<StageNode> tipFill;
    std::shared_ptr<HostedContentView> tipHostView;
    std::shared_ptr<ui::GlassEffectView> expandGlass;
    std::shared_ptr<StageNode> expandFill;
    std::shared_ptr<HostedContentView> expandHostView;
};

namespace {
class FillNode final : public StageNode {
public:
    const char* kind() const override { return "fill"; }
    void draw(Canvas&) const override {}
    const View* hitTest(Point) const override { return nullptr; }
};
}  // namespace

CandidateGlassStage::CandidateGlassStage()
    : budDiameter_(candidateBudSide(theme_)),
      tree_(std::make_unique<Tree>()),
      capsuleHost_(std::make_shared<FirstMouseHostingView>()),
      tipHost_(std::make_shared<ui::HostingView>()),
      expandHost_(std::make_shared<FirstMouseHostingView>()) {
    const double now = nowSeconds();
    auto& t = *tree_;
    t.capsuleGlass = std::make_shared<ui::GlassEffectView>();
    t.tipGlass = std::make_shared<ui::GlassEffectView>();
    t.expandGlass = std::make_shared<ui::GlassEffectView>();
    for (auto* g : {t.capsuleGlass.get(), t.tipGlass.get(), t.expandGlass.get()})
        applyGlass(theme_.glassVariant, theme_.glassTint, *g);
    t.capsuleHostView = std::make_shared<HostedContentView>("capsuleHost", capsuleHost_);
    t.ghost = std::make_shared<GhostView>();
    t.contentClip = std::make_shared<ContentClipView>();
    t.contentClip->host = t.capsuleHostView;
    t.contentClip->ghost = t.ghost;
    t.contentClip->sync();
    t.capsuleGlass->setContentView(t.contentClip);
    t.tipFill = std::make_shared<FillNode>();
    t.tipGlass->setContentView(t.tipFill);
    t.expandFill = std::make_shared<FillNode>();
    t.expandGlass->setContentView(t.expandFill);
    t.container = std::make_shared<GlassContainerView>(containerSpacing);
    t.container->glasses = {t.capsuleGlass, t.tipGlass, t.expandGlass};
    t.container->sync();
    t.tipHostView = std::make_shared<HostedContentView>("tipHost", tipHost_);
    t.tipHostView->takesClicks = false;
    t.tipHostView->opacity = 0;
    t.expandHostView = std::make_shared<HostedContentView>("expandHost", expandHost_);
    t.expandHostView->opacity = 0;
    t.expandHostView->hidden = true;
    std::weak_ptr<bool> alive = alive_;
    t.expandHostView->clickAction = [this, alive] {
        if (alive.lock()) expandBudClicked();
    };
    t.root = std::make_shared<StageRootView>([this] { syncTree(); });
    t.root->adopt({t.container, t.tipHostView, t.expandHostView});

    // At rest: both buds circles of the bud diameter at the origin, tucked away.
    tipGlassFrame_ = Rect(0, 0, budDiameter_, budDiameter_);
    expandGlassFrame_ = tipGlassFrame_;
    gap_ = -std::max(tipSize_.width, 1.0);
    expandGap_ = -budDiameter_;
    tipSegment_ = {budSpring(), now, gap_, 0, gap_, 0};
    expandSegment_ = {budSpring(), now, expandGap_, 0, expandGap_, 0};
    scrollSegStart_ = now;

    capsuleHost_->setRootView(CandidateStageContent{CandidatePage{}, std::nullopt, CandidateTheme(), nullptr}.body());
    tipHost_->setRootView(TipLabel{"", CandidateTheme()}.body());
    expandHost_->setRootView(ExpandBudLabel{CandidateTheme()}.body());
    expandHost_->setFrameSize({budDiameter_, budDiameter_});
    setRootView(t.root);
}

CandidateGlassStage::~CandidateGlassStage() {
    *alive_ = false;
    animTimer_.stop();
    expandTimer_.stop();
    scrollAnimTimer_.stop();
    // The root's placement calls back into the stage; drop it first.
    setRootView(nullptr);
}

bool CandidateGlassStage::windowVisible() const { return window_ && window_->isVisible(); }

Rect CandidateGlassStage::screenRectOf(const Rect& r) const {
    const Point o = window_ ? window_->frame().origin : Point{};
    return r.offsetBy(o.x, o.y);
}

Rect CandidateGlassStage::stageRectOf(const Rect& r) const {
    const Point o = window_ ? window_->frame().origin : Point{};
    return r.offsetBy(-o.x, -o.y);
}

double CandidateGlassStage::tipTuckedGap() const { return tipSize_.width <= 1 ? -1 : -tipSize_.width; }

void CandidateGlassStage::setActions(std::shared_ptr<const CandidateStageActions> actions) {
    actions_ = std::move(actions);
}

void CandidateGlassStage::apply(const CandidatePage& page, const std::string& input,
                                const std::optional<std::string>& tip,
                                const std::optional<CandidateScrollData>& scroll) {
    const double M = theme_.panelMargin;
    const double D = budDiameter_;
    // 1. Will the capsule morph?
    const bool wasGrid = scrollExpanded_;
    const bool isGrid = scroll.has_value();
    const bool pageFlip = !wasGrid && !isGrid && input == lastInput_ && page.pageNumber != lastPageNumber_;
    std::optional<Rect> oldScreen;
    double oldCorner = 0;
    bool morph = false;
    if (windowVisible() && capsuleFrame_.width() > 0) {
        oldScreen = screenRectOf(capsuleFrame_);
        oldCorner = capsuleCorner_;
        morph = wasGrid != isGrid || pageFlip;
        if (morph) captureScrollGhost();
    }
    const bool freshShow = !oldScreen;

    // 2. The wheel pages only in the grid.
    scrollExpanded_ = isGrid;

    // 3. The capsule's content at its fitting size.
    ui::ViewPtr content = CandidateStageContent{page, scroll, CandidateTheme(), actions_}.body();
    {
        ui::LayoutPass pass{nullptr, nowSeconds()};
        capsuleSize_ = ceilSize(content->measure({}, pass));
    }
    // Sized with no tree in it, so the new tree is laid out once, already at its
    // final size (the animation state stays, and the highlight glides on from where
    // it was drawn).
    capsuleHost_->setRootView(nullptr);
    capsuleHost_->setFrameSize(capsuleSize_);
    capsuleHost_->setRootView(content);
    if (!isGrid) collapsedCapsuleHeight_ = capsuleSize_.height;

    // 4. The tip.
    const bool tipWas = tipShown_;
    tipShown_ = tip.has_value();
    if (tip) {
        tipHost_->setRootView(TipLabel{*tip, CandidateTheme()}.body());
        tipSize_ = ceilSize(tipHost_->fittingSize());
        tipHost_->setFrameSize(tipSize_);
        slotReserved_ = true;
        if (!tipWas && !animTimer_.isRunning()) gap_ = tipTuckedGap();
    }

    // 5. The expand bud: shown exactly while the strip is.
    const bool expandWas = expandShown_;
    expandShown_ = !isGrid;
    if (windowVisible()) {
        if (expandShown_) expandSlotReserved_ = true;
    } else {
        expandTimer_.stop();
        expandGap_ = expandShown_ ? restGap : -D;
        expandSlotReserved_ = expandShown_;
    }

    // 6. Room for the morph.
    auto coverFor = [&](const Rect& old) {
        return Size{std::max(old.width(), capsuleSize_.width) + 12, std::max(old.height(), capsuleSize_.height) + 12};
    };
    if (morph) {
        scrollCover_ = coverFor(*oldScreen);
        scrollCoverShift_ = 0;
        scrollCoverShiftY_ = 0;
    }

    // 7. Which way the stage opens.
    bool R = false;
    if (resolveGrowsUp) {
        const double cover = scrollCover_ ? scrollCover_->height : 0;
        R = resolveGrowsUp(2 * M + std::max(tipSize_.height, std::max(cover, capsuleSize_.height)));
    }
    bool flip = false;
    if (morph || freshShow) {
        growsUp_ = R;
    } else if (R != growsUp_) {
        scrollCover_ = coverFor(*oldScreen);
        scrollCoverShift_ = 0;
        scrollCoverShiftY_ = 0;
        flip = true;
        growsUp_ = R;
    }

    // 8. Lay out; the panel moves now.
    layoutAll();

    // 9. The morph starts from where the old capsule now lies in the moved stage.
    if ((morph || flip) && window_) {
        Rect old = stageRectOf(*oldScreen);
        double shiftX = 0, extraW = 0;
        if (std::abs(old.minX() - capsuleTarget_.minX()) >= 0.5) {
            shiftX = std::max(12 - old.minX(), 0.0);
            extraW = std::max(old.maxX() + 12 - stageSize_.width, 0.0);
        }
        double over = 0;
        if (growsUp_)
            over = old.minY() <= 0 ? -old.minY() : 0;
        else
            over = std::max(old.maxY() - stageSize_.height, 0.0);
        const double shiftY = over > 0 ? M + over : 0;
        if (extraW > 0 || shiftX > 0 || shiftY > 0) {
            scrollCoverShift_ = shiftX;
            if (scrollCover_) scrollCover_->width += extraW;
            scrollCoverShiftY_ = shiftY;
            layoutAll();
            old = stageRectOf(*oldScreen);
        }
        startScrollMorph(old, oldCorner);
    }

    // 10. The buds' springs.
    if (tipShown_ != tipWas) startSpring();
    if (expandShown_ != expandWas && windowVisible()) startExpandSpring();

    // 11.
    lastInput_ = input;
    lastPageNumber_ = page.pageNumber;
}

void CandidateGlassStage::prepareForHide() {
    scrollAnimTimer_.stop();
    scrollMorph_ = 1;
    scrollCover_.reset();
    scrollCoverShift_ = 0;
    scrollCoverShiftY_ = 0;
    scrollGhost_.reset();
    tree_->ghost->content.reset();
    expandTimer_.stop();
}

bool CandidateGlassStage::scrollWheel(const ScrollWheelEvent& event) {
    if (!scrollExpanded_) return false;
    if (event.hasMomentumPhase) return true;
    if (event.beginsGesture) wheelAccum_ = 0;
    wheelAccum_ += event.scrollingDeltaY;
    // Each step may come back here through apply(), which may close the grid or
    // replace the actions; hold them for the call.
    while (wheelAccum_ <= -wheelStep) {
        wheelAccum_ += wheelStep;
        auto actions = actions_;
        if (scrollExpanded_ && actions && actions->onPageDown) actions->onPageDown();
    }
    while (wheelAccum_ >= wheelStep) {
        wheelAccum_ -= wheelStep;
        auto actions = actions_;
        if (scrollExpanded_ && actions && actions->onPageUp) actions->onPageUp();
    }
    return true;
}

void CandidateGlassStage::expandBudClicked() {
    auto actions = actions_;
    if (actions && actions->onToggleScroll) actions->onToggleScroll();
}

void CandidateGlassStage::startSpring() {
    const double target = tipShown_ ? restGap : tipTuckedGap();
    const double now = nowSeconds();
    const double v0 = animTimer_.isRunning() ? tipSegment_.velocity(now) : 0;
    tipSegment_ = {budSpring(), now, gap_, v0, target, budSpring().settlingDuration(gap_, target, v0, 0.4)};
    if (!animTimer_.isRunning()) {
        std::weak_ptr<bool> alive = alive_;
        animTimer_.start([this, alive] {
            if (alive.lock()) tick();
        });
    }
}

void CandidateGlassStage::startExpandSpring() {
    const double target = expandShown_ ? restGap : -budDiameter_;
    const double now = nowSeconds();
    const double v0 = expandTimer_.isRunning() ? expandSegment_.velocity(now) : 0;
    expandSegment_ = {budSpring(), now,    expandGap_,
                      v0,          target, budSpring().settlingDuration(expandGap_, target, v0, 0.4)};
    if (!expandTimer_.isRunning()) {
        std::weak_ptr<bool> alive = alive_;
        expandTimer_.start([this, alive] {
            if (alive.lock()) expandTick();
        });
    }
}

void CandidateGlassStage::tick() {
    stepBud(tipSegment_, gap_, animTimer_, tipShown_, slotReserved_, &CandidateGlassStage::layoutBud);
}

void CandidateGlassStage::expandTick() {
    stepBud(expandSegment_, expandGap_, expandTimer_, expandShown_, expandSlotReserved_,
            &CandidateGlassStage::layoutExpandBud);
}

// One frame of a bud's spring; once it settles closed, its slot is given back.
void CandidateGlassStage::stepBud(const SpringSegment& segment, double& gap, FrameTimer& timer, bool shown,
                                  bool& slotReserved, void (CandidateGlassStage::*layoutOne)()) {
    const double now = nowSeconds();
    if (now - segment.start >= segment.settleAt) {
        gap = segment.target;
        (this->*layoutOne)();
        timer.stop();
        if (!shown) {
            slotReserved = false;
            layoutAll();
            return;
        }
    } else {
        gap = segment.value(now);
        (this->*layoutOne)();
    }
    layout();
}

void CandidateGlassStage::layoutAll() {
    layoutFrames();
    layoutBud();
    layoutExpandBud();
    notifyReposition();
    layout();
}

void CandidateGlassStage::layoutFrames() {
    const double M = theme_.panelMargin;
    const double tipSlot = slotReserved_ ? tipSize_.width + restGap : 0;
    const double expandSlot = expandSlotReserved_ ? budDiameter_ + restGap : 0;
    double w = std::max(capsuleSize_.width, 0.0), h = std::max(capsuleSize_.height, 0.0), sx = 0, sy = 0;
    if (scrollCover_) {
        w = std::max(capsuleSize_.width, scrollCover_->width);
        h = std::max(capsuleSize_.height, scrollCover_->height);
        sx = scrollCoverShift_;
        sy = scrollCoverShiftY_;
    }
    stageSize_ = {M + tipSlot + sx + w + expandSlot + M, sy + 2 * M + std::max(h, tipSize_.height)};
    setFrameSize(stageSize_);
    capsuleTarget_ = Rect(M + tipSlot + sx, growsUp_ ? M + sy : stageSize_.height - M - capsuleSize_.height - sy,
                          capsuleSize_.width, capsuleSize_.height);
    if (scrollAnimTimer_.isRunning()) {
        applyScrollMorph(scrollMorph_);
        return;
    }
    capsuleFrame_ = capsuleTarget_;
    capsuleCorner_ = scrollExpanded_ ? std::min(capsuleSize_.height / 2, theme_.scrollCorner) : capsuleSize_.height / 2;
    hostFrame_ = Rect(0, 0, capsuleFrame_.width(), capsuleFrame_.height());
    hostOpacity_ = 1;
    ghostOpacity_ = 0;
}

void CandidateGlassStage::layoutBud() {
    const Rect C = capsuleFrame_;
    if (tipSize_.width <= 0) {
        tipHostOpacity_ = 0;
        const double d = std::min(C.height(), budDiameter_);
        tipGlassFrame_ = Rect(C.midX() - d / 2, C.midY() - d / 2, d, d);
        tipHostFrame_ = tipGlassFrame_;
        tipHostScale_ = 1;
        return;
    }
    const double tw = std::max(tipSize_.width, 1.0);
    const double p = std::clamp((tw + gap_) / (tw + restGap), 0.0, 1.0);
    const double s = sMin + (1 - sMin) * p;
    const double w = tipSize_.width * s, h = tipSize_.height * s;
    const double right = C.minX() - gap_;
    tipGlassFrame_ = Rect(right - w, C.midY() - h / 2, w, h);
    tipHostFrame_ =
        Rect(right - w / 2 - tipSize_.width / 2, C.midY() - tipSize_.height / 2, tipSize_.width, tipSize_.height);
    tipHostScale_ = std::max(s, 0.001);
    tipHostOpacity_ = std::clamp((p - 0.15) / 0.45, 0.0, 1.0);
}

void CandidateGlassStage::layoutExpandBud() {
    const Rect C = capsuleFrame_;
    const double D = budDiameter_;
    const double r = collapsedCapsuleHeight_ > 0 ? collapsedCapsuleHeight_ : C.height();
    const double cy = growsUp_ ? C.minY() + r / 2 : C.maxY() - r / 2;
    const double p = std::clamp((expandGap_ + D) / (D + restGap), 0.0, 1.0);
    const double s = sMin + (1 - sMin) * p;
    const double d = D * s;
    const double left = C.maxX() + expandGap_;
    expandGlassFrame_ = Rect(left, cy - d / 2, d, d);
    expandHostFrame_ = Rect(left + d / 2 - D / 2, cy - D / 2, D, D);
    expandHostScale_ = std::max(s, 0.001);
    expandHostOpacity_ = std::clamp((p - 0.15) / 0.45, 0.0, 1.0);
    expandHostHidden_ = expandHostOpacity_ <= 0;
}

void CandidateGlassStage::notifyReposition() {
    const double M = theme_.panelMargin;
    const Rect& T = capsuleTarget_;
    const Point anchor{T.minX(), growsUp_ ? T.minY() - M : T.maxY() + M};
    const double lower = T.minX() - (tipShown_ ? tipSize_.width + restGap : 0);
    const double upper = T.maxX() + (expandShown_ ? budDiameter_ + restGap : 0);
    if (auto callback = reposition) callback(stageSize_, anchor, lower, upper, growsUp_);
}

void CandidateGlassStage::captureScrollGhost() {
    scrollGhost_.reset();
    if (capsuleFrame_.width() <= 0 || capsuleFrame_.height() <= 0 || !capsuleHost_->rootView()) return;
    // The old tree stays as it was last laid out; the host gets a new one.
    scrollGhost_ = capsuleHost_->rootView();
    scrollGhostSize_ = capsuleFrame_.size;
    ghostContentOffset_ = Point{hostFrame_.minX(), capsuleFrame_.height() - hostFrame_.maxY()};
}

void CandidateGlassStage::startScrollMorph(const Rect& from, double corner) {
    scrollFrom_ = from;
    scrollFromCorner_ = corner;
    scrollMorph_ = 0;
    scrollSegStart_ = nowSeconds();
    scrollSettleAt_ = scrollSpring_.settlingDuration(0, 1, 0, 0.005);
    if (!scrollAnimTimer_.isRunning()) {
        std::weak_ptr<bool> alive = alive_;
        scrollAnimTimer_.start([this, alive] {
            if (alive.lock()) scrollTick();
        });
    }
    applyScrollMorph(0);
    layout();
}

void CandidateGlassStage::applyScrollMorph(double t) {
    const Rect& F = scrollFrom_;
    const Rect& T = capsuleTarget_;
    auto lerp = [t](double a, double b) { return a + t * (b - a); };
    capsuleFrame_ = Rect(lerp(F.minX(), T.minX()), lerp(F.minY(), T.minY()), std::max(0.0, lerp(F.width(), T.width())),
                         std::max(0.0, lerp(F.height(), T.height())));
    const double targetCorner = scrollExpanded_ ? std::min(T.height() / 2, theme_.scrollCorner) : T.height() / 2;
    double corner = lerp(scrollFromCorner_, targetCorner);
    corner = std::max(0.0, std::min({corner, capsuleFrame_.height() / 2, capsuleFrame_.width() / 2}));
    capsuleCorner_ = corner;
    const double h = capsuleFrame_.height();
    hostFrame_ = Rect(0, growsUp_ ? 0 : h - T.height(), T.width(), T.height());
    if (scrollGhost_) {
        const double fade = std::clamp(t / 0.45, 0.0, 1.0);
        hostOpacity_ = fade;
        ghostOpacity_ = 1 - fade;
        ghostFrame_ =
            Rect(0, growsUp_ ? 0 : h - scrollGhostSize_.height, scrollGhostSize_.width, scrollGhostSize_.height);
    } else {
        hostOpacity_ = 1;
        ghostOpacity_ = 0;
    }
    layoutExpandBud();
}

void CandidateGlassStage::endMorph() {
    scrollAnimTimer_.stop();
    scrollMorph_ = 1;
    scrollCover_.reset();
    scrollCoverShift_ = 0;
    scrollCoverShiftY_ = 0;
    scrollGhost_.reset();
}

void CandidateGlassStage::scrollTick() {
    const double elapsed = nowSeconds() - scrollSegStart_;
    if (elapsed >= scrollSettleAt_) {
        endMorph();
        layoutAll();
        return;
    }
    scrollMorph_ = scrollSpring_.value(0, 1, 0, elapsed);
    applyScrollMorph(scrollMorph_);
    layout();
}

// Puts the view tree where the stage's state says, in the tree's top-left
// coordinates.
void CandidateGlassStage::syncTree() {
    auto& t = *tree_;
    const double H = frameSize().height;
    auto flip = [H](const Rect& r) { return Rect(r.minX(), H - r.maxY(), r.width(), r.height()); };
    ui::LayoutPass pass{nullptr, nowSeconds()};
    t.root->setFrame(Rect(0, 0, frameSize().width, H));
    t.container->setFrame(t.root->frame());

    const Rect capsule = flip(capsuleFrame_);
    t.capsuleGlass->setCornerRadius(capsuleCorner_);
    t.capsuleGlass->place(capsule, pass);
    t.contentClip->cornerRadius = capsuleCorner_;
    t.contentClip->setFrame(capsule);
    // Inside the clip, y-up from the capsule's bottom edge.
    auto inClip = [&](const Rect& r) {
        return Rect(capsule.minX() + r.minX(), capsule.minY() + capsule.height() - r.maxY(), r.width(), r.height());
    };
    t.capsuleHostView->setFrame(inClip(hostFrame_));
    t.capsuleHostView->opacity = hostOpacity_;
    t.ghost->content = scrollGhost_;
    if (scrollGhost_) {
        const Rect g = inClip(ghostFrame_);
        t.ghost->setFrame(g);
        t.ghost->opacity = ghostOpacity_;
        t.ghost->contentOffset = ghostContentOffset_;
    }
    t.contentClip->sync();

    const Rect tip = flip(tipGlassFrame_);
    t.tipGlass->setCornerRadius(tipGlassFrame_.height() / 2);
    t.tipGlass->place(tip, pass);
    t.tipHostView->setFrame(flip(tipHostFrame_));
    t.tipHostView->scale = tipHostScale_;
    t.tipHostView->opacity = tipHostOpacity_;

    const Rect expand = flip(expandGlassFrame_);
    t.expandGlass->setCornerRadius(expandGlassFrame_.height() / 2);
    t.expandGlass->place(expand, pass);
    t.expandHostView->setFrame(flip(expandHostFrame_));
    t.expandHostView->scale = expandHostScale_;
    t.expandHostView->opacity = expandHostOpacity_;
    t.expandHostView->hidden = expandHostHidden_;
}

Rect CandidateGlassStage::capsuleFrame() const { return capsuleFrame_; }
double CandidateGlassStage::capsuleCornerRadius() const { return capsuleCorner_; }
Rect CandidateGlassStage::tipGlassFrame() const { return tipGlassFrame_; }
Rect CandidateGlassStage::expandGlassFrame() const { return expandGlassFrame_; }
double CandidateGlassStage::tipLabelOpacity() const { return tipHostOpacity_; }
double CandidateGlassStage::tipLabelScale() const { return tipHostScale_; }
double CandidateGlassStage::expandLabelOpacity() const { return expandHostOpacity_; }
bool CandidateGlassStage::expandHostHidden() const { return expandHostHidden_; }

bool CandidateGlassStage::clickAt(Point stagePoint) {
    return click(Point{stagePoint.x, frameSize().height - stagePoint.y});
}

}  // namespace sivo
