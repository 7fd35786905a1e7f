#include "shell/stage/StageKnobView.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <string>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DrawingKey.h"
#include "platform/ui/CanvasView.h"
#include "platform/ui/FrameView.h"
#include "platform/ui/InteractionViews.h"
#include "platform/ui/ModifierViews.h"
#include "platform/ui/PositionViews.h"
#include "platform/ui/ShapeView.h"
#include "shell/stage/StageConstants.h"
#include "shell/stage/StageKnob.h"

namespace sivo {

namespace {

using K = StageConstants;
constexpr double s = K::keyboardScale;

Color rgba(const Rgba& c) { return Color::srgb(c.r, c.g, c.b, c.a); }
// A press that moved no more than this is a click.
constexpr double kClickSlop = 3;

Transform rotation(double a) { return {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0}; }

// The two soft strokes of an outline: light from the lit side, shade on the other,
// along the axis from (0.5 + dx·k, 0.5 + dy·k) to its mirror in unit coordinates.
void rimStrokes(Canvas& canvas, const Path& outline, const Rect& box, double lineWidth, double k, KnobLight light,
                double lightLevel, double darkLevel) {
    const Point a{box.minX() + (0.5 + light.dx * k) * box.width(), box.minY() + (0.5 + light.dy * k) * box.height()};
    const Point b{box.minX() + (0.5 - light.dx * k) * box.width(), box.minY() + (0.5 - light.dy * k) * box.height()};
    LayerStyle hi;
    hi.blend = BlendMode::overlay;
    hi.blurRadius = lineWidth / 2;
    canvas.beginLayer(hi);
    canvas.stroke(outline,
                  Gradient::linear({{0, Color::white(1, light.attent * lightLevel)}, {0.5, Color::white(1, 0)}}, a, b),
                  lineWidth);
    canvas.endLayer();
    LayerStyle lo;
    lo.blend = BlendMode::multiply;
    lo.blurRadius = lineWidth / 2;
    canvas.beginLayer(lo);
    canvas.stroke(outline,
                  Gradient::linear({{0.5, Color::black(0)}, {1, Color::black(light.attent * darkLevel)}}, a, b),
                  lineWidth);
    canvas.endLayer();
}

// Whether a knob was last drawn on pixels as `key` shows, among the last few drawn
// (both knobs of both pages a turn shows); remembers it.
bool shownBefore(const std::string& key) {
    static std::mutex mutex;
    static std::deque<std::string> recent;
    std::lock_guard lock(mutex);
    if (std::find(recent.begin(), recent.end(), key) != recent.end()) return true;
    recent.push_front(key);
    if (recent.size() > 4) recent.pop_back();
    return false;
}

}  // namespace

void StageKnobView::drawGripBar(Canvas& canvas, double d, KnobLight light) {
    const double length = K::gripLenRatio * d;
    const Point c{d / 2, d / 2};
    auto bar = [&](double thickness, double dy) {
        return Rect(c.x - length / 2, c.y + dy - thickness / 2, length, thickness);
    };
    const double edge = K::gripEdgeThickRatio * d, offset = K::gripEdgeOffsetRatio * d;
    // Each blurred edge in a layer no larger than its blur reaches: a layer covers
    // the clip, which would otherwise be the whole window.
    const double blur = K::gripEdgeBlurBase * s, reach = 2 * blur + 2;
    LayerStyle hi;
    hi.blend = BlendMode::overlay;
    hi.blurRadius = blur;
    canvas.save();
    canvas.clip(Path::rect(bar(edge, -offset).insetBy(-reach, -reach)));
    canvas.beginLayer(hi);
    canvas.fill(Path::rect(bar(edge, -offset)), Color::white(1, light.attent * K::gripHiOpacity));
    canvas.endLayer();
    canvas.restore();
    LayerStyle lo;
    lo.blend = BlendMode::multiply;
    lo.blurRadius = blur;
    canvas.save();
    canvas.clip(Path::rect(bar(edge, offset).insetBy(-reach, -reach)));
    canvas.beginLayer(lo);
    canvas.fill(Path::rect(bar(edge, offset)), Color::black(light.attent * K::gripLoOpacity));
    canvas.endLayer();
    canvas.restore();

    const Rect body = bar(K::gripThickRatio * d, 0);
    canvas.fill(Path::rect(body), rgba(K::gripColor));
    canvas.save();
    canvas.clip(Path::rect(body));
    const double line = K::gripRimBlurBase * s;
    rimStrokes(canvas, Path::rect(body.insetBy(line / 2, line / 2)), body, line, 0.5, light, K::gripRimLight,
               K::gripRimDark);
    canvas.restore();
}

void StageKnobView::drawKnob(Canvas& canvas, double d, std::optional<Knob> knob, KnobLight light) {
    const Rect box(0, 0, d, d);
    const Path disc = Path::ellipse(box);
    canvas.drawShadow(disc, Color::black(0.4), 2 * s, {0, s});
    canvas.fill(disc, rgba(K::knobColor));
    if (knob) {
        const int n = static_cast<int>(knob->labels.size());
        const double a = knobGripAngle(knob->index, n);
        // The light as the turned grip sees it.
        const KnobLight turned{light.dx * std::cos(a) + light.dy * std::sin(a),
                               light.dy * std::cos(a) - light.dx * std::sin(a), light.attent};
        canvas.save();
        canvas.translate(d / 2, d / 2);
        canvas.concat(rotation(a));
        canvas.translate(-d / 2, -d / 2);
        drawGripBar(canvas, d, turned);
        canvas.restore();
    }
    canvas.save();
    canvas.clip(disc);
    const double line = K::knobRimBlurBase * s;
    rimStrokes(canvas, Path::ellipse(box.insetBy(line / 2, line / 2)), box, line, K::knobRimShift + 0.5, light,
               K::knobRimLight, K::knobRimDark);
    canvas.restore();
}

void StageKnobView::drawKept(Canvas& canvas, double d, const std::optional<Knob>& knob, KnobLight light) {
    // The shadow's blur and drop, with room to spare.
    const double reach = 7 * s + 2;
    Rect area = Rect(0, 0, d, d).insetBy(-reach, -reach);
    DrawingKey key("stageKnob");
    key.exact(d)
        .number(knob ? knob->index : -1)
        .number(knob ? static_cast<long long>(knob->labels.size()) : 0)
        .exact(light.dx)
        .exact(light.dy)
        .exact(light.attent);
    if (auto* pixels = dynamic_cast<CairoCanvas*>(&canvas)) {
        // The image starts on a whole device pixel, so the knob lands where drawing
        // it would (a kept image is otherwise placed to a quarter pixel).
        const auto start = pixels->onWholePixel(area);
        if (!start) {
            drawKnob(canvas, d, knob, light);
            return;
        }
        area = start->area;
        key.fixed(start->fx, 3).fixed(start->fy, 3).exact(start->scale);
        // Kept once it shows the same a second time: under the pointer's moving light
        // it would make an image every frame, and crowd out the cache.
        if (!pixels->holdsCached(key, area) && !shownBefore(key)) {
            drawKnob(canvas, d, knob, light);
            return;
        }
    }
    canvas.drawCached(key, area, [&](Canvas& c) { drawKnob(c, d, knob, light); });
}

void StageKnobView::dragChanged(KeyboardStage& stage, Point location, Vector translation) {
    if (translation.dx * translation.dx + translation.dy * translation.dy > kClickSlop * kClickSlop)
        dragKnob(stage, location);
}

void StageKnobView::dragEnded(KeyboardStage& stage, Vector translation) {
    if (translation.dx * translation.dx + translation.dy * translation.dy > kClickSlop * kClickSlop) return;
    const auto model = knobModel(stage);
    if (!model || model->labels.size() < 2) return;
    setKnob(stage, (model->index + 1) % static_cast<int>(model->labels.size()));
}

ui::ViewPtr StageKnobView::knob(KeyboardStage& stage, Point center, KnobLight light) {
    const double d = K::knobDiameter * s;
    const auto model = knobModel(stage);
    auto drawing = ui::frame(ui::canvas([d, model, light](Canvas& canvas, Size) { drawKept(canvas, d, model, light); }),
                             ui::FrameSpec::fixed(d, d));
    KeyboardStage* target = &stage;
    // Drag locations in the knob's own coordinates: from the frame it was laid out in.
    std::weak_ptr<ui::View> placed = drawing;
    auto gestures = ui::onDrag(
        drawing,
        [target, placed](const ui::DragValue& v) {
            const auto view = placed.lock();
            const Point origin = view ? view->frame().origin : Point{};
            dragChanged(*target, {v.location.x - origin.x, v.location.y - origin.y}, v.translation());
        },
        [target](const ui::DragValue& v) { dragEnded(*target, v.translation()); });
    return ui::position(ui::opacity(std::move(gestures), ui::Animated::fixed(model ? 1 : 0.35)),
                        ui::Animated::fixed(center.x), ui::Animated::fixed(center.y));
}

}  // namespace sivo
