#include "shell/stage/CandidateGlowBar.h"

#include <algorithm>

#include "platform/ui/AnimatedScalar.h"
#include "platform/ui/CanvasView.h"
#include "platform/ui/FrameView.h"
#include "platform/ui/InteractionViews.h"
#include "platform/ui/ModifierViews.h"
#include "platform/ui/PositionViews.h"
#include "platform/ui/ShapeView.h"
#include "platform/ui/StackView.h"
#include "shell/stage/StageConstants.h"
#include "shell/stage/StageKnob.h"

namespace sivo {

namespace {

using K = StageConstants;
constexpr double s = K::keyboardScale;

Color rgba(const Rgba& c) { return Color::srgb(c.r, c.g, c.b, c.a); }

double hitWidth() { return (K::glowBarWidthBase + K::glowBarHoverExtraLeftBase) * s; }
double hitHeight() { return (K::glowBarMinHeightBase + 6 * K::glowBarPerStepBase) * s; }

}  // namespace

int CandidateGlowBar::shownValue(int pageSize) { return std::clamp(pageSize, 3, 9); }

double CandidateGlowBar::barHeight(int shown) {
    return (K::glowBarMinHeightBase + K::glowBarPerStepBase * (shownValue(shown) - 3)) * s;
}

Rect CandidateGlowBar::hitArea(double originX, double bottom) {
    const double cx = originX - 7 * s + K::glowBarRightGapBase * s - hitWidth() / 2;
    const double cy = bottom - K::glowBarBottomLiftBase * s - hitHeight() / 2;
    return Rect(cx - hitWidth() / 2, cy - hitHeight() / 2, hitWidth(), hitHeight());
}

int CandidateGlowBar::stepFor(double r, int step) {
    constexpr double band = 0.5 + 0.15;
    while (r > step + band) ++step;
    while (r < step - band) --step;
    return step;
}

void CandidateGlowBar::dragChanged(KeyboardStage& stage, double dy) {
    if (!stage.barDragStart) {
        stage.barDragStart = shownValue(stage.inputs().pageSize());
        stage.barDragStep = 0;
    }
    const double h = K::glowBarDragStepBase * s;
    stage.barDragStep = stepFor(-dy / h, stage.barDragStep);
    setPageSize(stage, *stage.barDragStart + stage.barDragStep);
}

void CandidateGlowBar::dragEnded(KeyboardStage& stage) {
    stage.barDragStart.reset();
    stage.barDragStep = 0;
}

ui::ViewPtr CandidateGlowBar::bar(KeyboardStage& stage, double originX, double bottom) {
    const int n = shownValue(stage.inputs().pageSize());
    const double width = K::glowBarWidthBase * s, height = barHeight(n);
    const double blur = K::glowBarBlurRadiusBase * s;
    const Color color = rgba(K::glowBarColor);
    // The glow alone: the gradient bar blurred and moved right by the blur radius. Its
    // height follows the page size in the spring it was written in.
    auto glow =
        ui::animatedScalar(stage.animated(KeyboardStage::Channel::keys, height), [width, blur, color](double h) {
            return ui::canvas(
                [width, h, blur, color](Canvas& canvas, Size box) {
                    const Rect r(box.width - width + blur, box.height - h, width, h);
                    LayerStyle style;
                    style.blurRadius = blur;
                    // The layer only as large as the glow reaches, not the whole clip.
                    canvas.save();
                    canvas.clip(Path::rect(r.insetBy(-(2 * blur + 2), -(2 * blur + 2))));
                    canvas.beginLayer(style);
                    canvas.fill(Path::rect(r), Gradient::linear({{0, color.opacity(0)}, {1, color}},
                                                                {r.minX(), r.midY()}, {r.maxX(), r.midY()}));
                    canvas.endLayer();
                    canvas.restore();
                },
                {hitWidth(), hitHeight()});
        });
    auto area = ui::frame(std::move(glow), ui::FrameSpec::fixed(hitWidth(), hitHeight()));
    KeyboardStage* target = &stage;
    auto dragged = ui::onDrag(
        std::move(area), [target](const ui::DragValue& v) { dragChanged(*target, v.translation().dy); },
        [target](const ui::DragValue&) { dragEnded(*target); });
    auto hovered = ui::onHover(std::move(dragged), [target](bool inside) { target->candidateBarHover(inside); });
    const Rect hit = hitArea(originX, bottom);
    return ui::position(ui::help(std::move(hovered), kTooltip), ui::Animated::fixed(hit.midX()),
                        ui::Animated::fixed(hit.midY()));
}

ui::ViewPtr CandidateGlowBar::tickRuler(int pageSize, double originX, double bottom) {
    const int n = shownValue(pageSize);
    const double activeLength = K::tickLengthActiveBase * s;
    const double top = (K::glowBarMinHeightBase + K::glowBarPerStepBase * 6) * s;
    // Tick i marks the top of the bar for n = i + 3, measured up from the ruler's
    // centre line.
    auto ticks = ui::canvas(
        [n, activeLength, top](Canvas& canvas, Size box) {
            for (int i = 0; i < 7; ++i) {
                const bool current = i == n - 3;
                const double length = (current ? K::tickLengthActiveBase : K::tickLengthBase) * s;
                const double thickness = K::tickThicknessBase * s;
                const double centreY = top - (K::glowBarMinHeightBase + K::glowBarPerStepBase * i) * s;
                canvas.fill(Path::rect(Rect(box.width - length, centreY - thickness / 2, length, thickness)),
                            Color::primary().opacity(current ? K::tickActiveOpacity : K::tickOpacity));
            }
        },
        {activeLength, 2 * top});
    const double x =
        originX - 7 * s + K::glowBarRightGapBase * s - K::glowBarWidthBase * s - K::tickGapBase * s - activeLength / 2;
    const double y = bottom - K::glowBarBottomLiftBase * s;
    return ui::position(
        ui::allowsHitTesting(ui::frame(std::move(ticks), ui::FrameSpec::fixed(activeLength, 2 * top)), false),
        ui::Animated::fixed(x), ui::Animated::fixed(y));
}

}  // namespace sivo
