#include "shell/meeting/MeetingChipPanel.h"

#include <cmath>

#include "platform/ui/WindowServer.h"
#include "shell/chrome/GlassChrome.h"

namespace sivo {

ui::ViewPtr MeetingChipView::body() const {
    std::vector<ui::ViewPtr> row;
    if (showsDot)
        row.push_back(
            ui::frame(ui::shape({ui::ShapeKind::circle}, Color::srgb(1, 0.23, 0.19)), ui::FrameSpec::fixed(7, 7)));
    Font font = theme.chipFont;
    font.monospacedDigits = true;
    row.push_back(ui::text(text, font, Color::primary()));
    auto label = ui::padding(ui::hstack(std::move(row), ui::VAlign::center, 6), EdgeInsets::symmetric(12, 5));
    CapsuleBloomModifier bloomModifier;
    bloomModifier.shown = bloom && bloom->bloomed();
    bloomModifier.retracting = bloom && bloom->retracting();
    bloomModifier.anchor = BloomAnchor::center;
    bloomModifier.ballDiameter = theme.chipBallDiameter;
    bloomModifier.glassVariant = theme.glassVariant;
    bloomModifier.glassTint = theme.glassTint;
    bloomModifier.cornerRadius = std::nullopt;
    bloomModifier.morphsHeight = false;
    bloomModifier.overshootSlack = 16;
    return ui::padding(bloomModifier.apply(std::move(label)), EdgeInsets::all(theme.panelMargin));
}

MeetingChipPanel::MeetingChipPanel()
    : panel_([this] {
          return MeetingChipView{"", false, &bloom_, SivoTheme()}.body();
      }),
      self_(std::make_shared<MeetingChipPanel*>(this)) {
    // The view observes the choreographer: every change redraws it.
    bloomObservation_ = bloom_.observe([this] { panel_.hosting().rebuild(); });
}

MeetingChipPanel::~MeetingChipPanel() { cancelHide(); }

void MeetingChipPanel::show(const std::string& text, bool dot) {
    cancelHide();
    const auto screen = WindowServer::shared().mainScreen();
    if (!screen) return;
    // The per-second refresh of a chip that is up (or about to bloom) only changes
    // its text and size.
    const bool needsBloom = !bloom_.bloomed() && !bloom_.hasPendingBloom();
    if (needsBloom) bloom_.reset();
    text_ = text;
    showsDot_ = dot;
    panel_.hosting().setRootBuilder([this, text, dot] {
        return MeetingChipView{text, dot, &bloom_, SivoTheme()}.body();
    });
    const Size fitting = panel_.hosting().fittingSize();
    const Size size{std::ceil(fitting.width), std::ceil(fitting.height)};
    const Rect& visible = screen->visibleFrame;
    panel_.place(Rect(visible.maxX() - size.width - kMargin, visible.minY() + kMargin, size.width, size.height));
    if (needsBloom) bloom_.bloomAfterShow();
}

void MeetingChipPanel::flash(const std::string& text, std::chrono::milliseconds duration) {
    show(text, false);
    std::weak_ptr<MeetingChipPanel*> weak = self_;
    hideTask_ = MainLoop::main().postAfter(static_cast<double>(duration.count()) / 1000.0, [weak] {
        auto self = weak.lock();
        if (!self) return;
        (*self)->hideTask_ = LoopHandle();
        (*self)->hide();
    });
}

void MeetingChipPanel::hide() {
    cancelHide();
    bloom_.retract();
    panel_.fadeOutAndHide(kFadeDuration);
}

void MeetingChipPanel::cancelHide() {
    hideTask_.cancel();
    hideTask_ = LoopHandle();
}

}  // namespace sivo
