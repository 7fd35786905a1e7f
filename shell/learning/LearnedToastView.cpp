#include "shell/learning/LearnedToastView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "shell/chrome/GlassChrome.h"

namespace sivo::learning {

LearnedToastView::Clock LearnedToastView::clock(double t) const {
    Clock c;
    const std::size_t count = model ? model->pairs().size() : 0;
    if (count > 0 && t > 0) c.index = std::min(static_cast<std::size_t>(std::floor(t / kSlot)), count - 1);
    double u = (t - kSlot * static_cast<double>(c.index) - kHold) / kSwap;
    if (!(u > 0)) u = 0;  // before the swap, and a time that is not a number
    u = std::min(u, 1.0);
    const bool undone = model && model->undone();
    c.swap = undone ? 1 : u * u * (3 - 2 * u);
    if (!undone && !(model && model->habitsOnly())) c.sweep = u;
    return c;
}

std::string LearnedToastView::symbolName() const {
    if (model && model->undone()) return "arrow.uturn.backward";
    if (model && model->habitsOnly()) return "sparkles";
    return "character.book.closed.fill";
}

double LearnedToastView::oldOpacity(std::size_t index, const Clock& c) const {
    if (!model || model->undone() || index != c.index) return 0;
    return 1 - c.swap;
}

double LearnedToastView::newOpacity(std::size_t index, const Clock& c) const {
    if (!model || model->undone() || index != c.index) return 0;
    return c.swap;
}

ui::ViewPtr LearnedToastView::body(double now) const {
    const bool undone = model && model->undone();
    const bool habitsOnly = model && model->habitsOnly();
    const Clock c = clock(model ? now - model->startedAt() : 0);
    const Font& font = theme.chipFont;
    auto fixed = [](double v) { return ui::Animated::fixed(v); };

    // Every text is laid out, shown or not, so the capsule keeps the widest one's size.
    std::vector<ui::ViewPtr> words;
    words.push_back(ui::opacity(ui::text("已撤销", font, Color::secondary()), fixed(undone ? 1 : 0)));
    words.push_back(
        ui::opacity(ui::text("输入习惯已更新", font, Color::primary()), fixed(!undone && habitsOnly ? 1 : 0)));
    if (model) {
        Font medium = font;
        medium.weight = FontWeight::medium;
        for (std::size_t k = 0; k < model->pairs().size(); ++k) {
            const auto& pair = model->pairs()[k];
            words.push_back(ui::opacity(ui::text(pair.old, font, Color::secondary()), fixed(oldOpacity(k, c))));
            words.push_back(ui::opacity(ui::text(pair.newWord, medium, Color::primary()), fixed(newOpacity(k, c))));
        }
    }

    std::vector<ui::ViewPtr> row;
    row.push_back(ui::symbol(symbolName(), font.size, font.weight, Color::secondary()));
    row.push_back(ui::zstack(std::move(words)));
    if (!undone) {
        row.push_back(ui::onTap(ui::text("撤销", font, Color::secondary()), [undo = onUndo] {
            if (undo) undo();
        }));
    }
    auto stack = ui::hstack(std::move(row), ui::VAlign::center, kSpacing);
    stack = ui::frame(ui::padding(std::move(stack), EdgeInsets::symmetric(kSidePadding, 0)),
                      ui::FrameSpec::fixed(std::nullopt, kHeight));
    const auto sweep = c.sweep;
    auto light = ui::allowsHitTesting(
        ui::canvas([sweep](Canvas& canvas, Size size) { sweepLight(canvas, size, sweep); }), false);
    auto content = ui::overlay(std::move(stack), std::move(light));

    CapsuleBloomModifier capsule;
    capsule.shown = bloom && bloom->bloomed();
    capsule.retracting = bloom && bloom->retracting();
    capsule.anchor = BloomAnchor::center;
    capsule.ballDiameter = kHeight;
    capsule.glassVariant = theme.glassVariant;
    capsule.glassTint = theme.glassTint;
    capsule.cornerRadius = std::nullopt;
    capsule.morphsHeight = false;
    capsule.overshootSlack = kOvershootSlack;
    return ui::padding(capsule.apply(std::move(content)), EdgeInsets::all(theme.panelMargin));
}

void LearnedToastView::sweepLight(Canvas& canvas, Size size, std::optional<double> s) {
    if (!s || !(*s > 0 && *s < 1)) return;
    const double w = size.width;
    if (!(w > 0) || !(size.height > 0)) return;
    // From 20 % before the left edge to 20 % past the right one.
    const double c = w * (1.4 * *s - 0.2);
    const Gradient band =
        Gradient::linear(Gradient::evenStops({Color::white(1, 0), Color::white(1, 0.75), Color::white(1, 0)}),
                         {c - 0.18 * w, 0}, {c + 0.18 * w, 0});
    canvas.beginLayer(LayerStyle{1, BlendMode::screen, 3});
    canvas.fill(Path::rect(Rect(0, 0, w, size.height)), band);
    canvas.endLayer();
}

}  // namespace sivo::learning
