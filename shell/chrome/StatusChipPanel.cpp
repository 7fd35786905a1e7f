#include "shell/chrome/StatusChipPanel.h"

#include "platform/ui/WindowServer.h"
#include "shell/chrome/GlassChrome.h"

namespace sivo {

ui::ViewPtr StatusChipView::body() const {
    auto label = ui::padding(ui::text(text, theme.chipFont, Color::primary()), EdgeInsets::symmetric(12, 5));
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

StatusChipPanel& StatusChipPanel::shared() {
    static StatusChipPanel* chip = new StatusChipPanel();  // lives for the whole process
    return *chip;
}

StatusChipPanel::StatusChipPanel()
    : panel_([this] {
          return StatusChipView{"", &bloom_, SivoTheme()}.body();
      }),
      self_(std::make_shared<StatusChipPanel*>(this)) {
    // The chip's view observes the choreographer: every change redraws it.
    bloomObservation_ = bloom_.observe([this] { panel_.hosting().rebuild(); });
}

StatusChipPanel::~StatusChipPanel() { cancelRevert(); }

void StatusChipPanel::showText(const std::string& text, Where where, const Rect& caret, const Screen* screen) {
    const bool needsBloom = !bloom_.bloomed() && !bloom_.hasPendingBloom();
    if (needsBloom) bloom_.reset();
    text_ = text;
    auto view = [text, this] { return StatusChipView{text, &bloom_, SivoTheme()}.body(); };
    if (where == Where::caret)
        panel_.showNear(view, caret);
    else
        panel_.showBottomCenter(view, *screen);
    if (needsBloom) bloom_.bloomAfterShow();
}

void StatusChipPanel::flash(const std::string& text, const Rect& caret, double duration) {
    showText(text, Where::caret, caret, nullptr);
    scheduleRevert(duration);
}

void StatusChipPanel::flashBottomCenter(const std::string& text, double duration) {
    const auto screen = WindowServer::shared().mainScreen();  // the first screen when there is one
    if (!screen) return;
    showText(text, Where::bottomCenter, {}, &*screen);
    scheduleRevert(duration);
}

void StatusChipPanel::pin(const std::string& text) {
    pinnedText_ = text;
    cancelRevert();
    showPinned(text);
}

void StatusChipPanel::unpin() { hide(); }

void StatusChipPanel::hide() {
    pinnedText_.reset();
    cancelRevert();
    bloom_.retract();
    panel_.fadeOutAndHide(0.2);
}

void StatusChipPanel::scheduleRevert(double seconds) {
    cancelRevert();
    std::weak_ptr<StatusChipPanel*> weak = self_;
    hideTask_ = MainLoop::main().postAfter(seconds, [weak] {
        auto self = weak.lock();
        if (!self) return;
        StatusChipPanel& chip = **self;
        chip.hideTask_ = LoopHandle();
        if (chip.pinnedText_) {
            chip.showPinned(*chip.pinnedText_);
        } else {
            chip.bloom_.retract();
            chip.panel_.fadeOutAndHide(0.2);
        }
    });
}

void StatusChipPanel::showPinned(const std::string& text) {
    const auto screen = WindowServer::shared().mainScreen();
    if (!screen) return;
    showText(text, Where::bottomCenter, {}, &*screen);
}

void StatusChipPanel::cancelRevert() {
    hideTask_.cancel();
    hideTask_ = LoopHandle();
}

}  // namespace sivo
