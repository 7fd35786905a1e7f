#include "shell/candidate/CandidatePanel.h"

#include <algorithm>

namespace sivo {

// The stage's callbacks reach the panel through this, so they do nothing once the
// panel is gone.
struct CandidatePanel::Anchor {
    CandidatePanel* panel = nullptr;
};

CandidatePanel& CandidatePanel::shared() {
    static CandidatePanel* instance = new CandidatePanel();  // for the life of the process
    return *instance;
}

CandidatePanel::CandidatePanel()
    : panel_(std::make_unique<Panel>(Rect(), window::kStyleNonactivatingPanel, true)),
      stage_(std::make_shared<CandidateGlassStage>()),
      self_(std::make_shared<Anchor>(Anchor{this})) {
    panel_->setLevel(window::kPopUpMenuLevel);
    panel_->setOpaque(false);
    panel_->setBackgroundColor(Color::clear());
    panel_->setHasShadow(true);
    panel_->setReleasedWhenClosed(false);
    panel_->setCollectionBehavior(window::kCanJoinAllSpaces | window::kFullScreenAuxiliary);
    panel_->setContentView(stage_);
    stage_->setWindow(panel_.get());

    std::weak_ptr<Anchor> weak = self_;
    stage_->reposition = [weak](Size size, Point anchor, double lower, double upper, bool growsUp) {
        if (auto self = weak.lock()) self->panel->place(size, anchor, lower, upper, growsUp);
    };
    stage_->resolveGrowsUp = [weak](double height) {
        auto self = weak.lock();
        return self ? self->panel->resolveGrowsUp(height) : false;
    };
}

CandidatePanel::~CandidatePanel() {
    stage_->reposition = nullptr;
    stage_->resolveGrowsUp = nullptr;
    stage_->setWindow(nullptr);
}

std::optional<Screen> CandidatePanel::screenFor(const Rect& rect) {
    auto& server = WindowServer::shared();
    for (const auto& screen : server.screens())
        if (screen.frame.intersects(rect)) return screen;
    return server.mainScreen();
}

void CandidatePanel::place(Size size, Point anchor, double extentLower, double extentUpper, bool growsUp) {
    double x = caret.minX() - anchor.x;
    const double y = (growsUp ? caret.maxY() + caretGap : caret.minY() - caretGap) - anchor.y;
    if (auto screen = screenFor(caret)) {
        const Rect& visible = screen->visibleFrame;
        x = std::max(x, visible.minX() - extentLower);
        x = std::min(x, visible.maxX() - extentUpper);
    }
    // Size and place in one change: the window moves and resizes in one request.
    panel_->setFrame(Rect({x, y}, size));
}

bool CandidatePanel::resolveGrowsUp(double height) const {
    auto screen = screenFor(caret);
    if (!screen) return false;
    return caret.minY() - height - caretGap < screen->visibleFrame.minY();
}

}  // namespace sivo
