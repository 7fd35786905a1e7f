#include "shell/stage/KeyboardStageView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/AnimatedScalar.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/InputPager.h"
#include "shell/stage/KeyboardBoard.h"
#include "shell/stage/StageChrome.h"
#include "shell/stage/StageConstants.h"

namespace sivo {

using namespace ui;

namespace {

using K = StageConstants;
constexpr double s = K::keyboardScale;

}  // namespace

ViewPtr KeyboardStageView::body() const {
    const KeyboardStageView self = *this;
    KeyboardStage* st = &stage;
    ViewPtr content = geometryReader([self](Size size) {
        const auto& in = self.stage.inputs();
        const Animation spring = InputPager::pageAnimation();
        const double corner = StageGeometry::cornerTarget(in.pages, in.page);
        const double key = self.pageSerial;
        return animatedScalar(Animated{double(in.page), spring, key}, [self, size, corner, spring, key](double t) {
            return animatedScalar(Animated{corner, spring, key},
                                  [self, size, t](double c) { return self.layers(size, t, c); });
        });
    });
    return onContinuousHover(clipped(content), [st](std::optional<Point> p) {
        if (p)
            st->hover(*p);
        else
            st->hoverEnded();
    });
}

ViewPtr KeyboardStageView::layers(Size size, double t, double c) const {
    const StageGeometry g = StageGeometry::make(size, int(stage.inputs().pages.size()), t, c);
    std::vector<ViewPtr> stack;
    stack.push_back(headers(g));
    const Animated presence = stage.animated(KeyboardStage::Channel::light, stage.lightPresence);
    // The candidate glow bar and its tick ruler stand here, left of the board.
    stack.push_back(board(g.keyboardLeft, g.boardTop, g.contentHeight, stage.pointer, presence));
    // Each visible page's knob hint and captions stand here.
    stack.push_back(displayStrip(g));
    stack.push_back(keyContainer(g.keyGridOrigin));
    const KeyFeature f = stage.activeFeature(g.nearestPage);
    KeyboardStage* st = &stage;
    stack.push_back(keyboardStack(g.keyGridOrigin, keycapRenderInputs(stage, f), stage.pointer, presence,
                                  [st, f](const KeyboardKeyID& key) { st->tap(key, f); }));
    stack.push_back(StageChrome::toastOverlay(stage.toast, stage.motion(KeyboardStage::Channel::toast).animation));
    return frame(zstack(std::move(stack), Alignment::topLeading()),
                 FrameSpec::fixed(size.width, size.height, Alignment::topLeading()));
}

ViewPtr KeyboardStageView::headers(const StageGeometry& g) const {
    const auto& in = stage.inputs();
    std::vector<ViewPtr> out;
    for (int i : g.visiblePages()) {
        const StagePage& page = in.pages[i];
        const auto resting = g.resting(page.variant);
        StageChrome::Header h{page.title,           page.titleLatin, page.variant == StageVariant::corner,
                              int(in.pages.size()), in.page,         in.selectPage};
        out.push_back(id(opacity(StageChrome::heroHeader(h, resting.originX, resting.boardTop, g.size),
                                 Animated::fixed(g.weight(i))),
                         "header-" + std::to_string(i)));
    }
    return zstack(std::move(out), Alignment::topLeading());
}

ViewPtr KeyboardStageView::tabRow(int page, bool current) const {
    const StagePage& p = stage.inputs().pages[page];
    std::vector<StageChrome::Tab> tabs;
    KeyboardStage* st = &stage;
    for (KeyFeature f : p.features) {
        StageChrome::Tab tab;
        tab.title = std::string(title(f));
        tab.icon = &icon(f);
        tab.active = stage.activeFeature(page) == f;
        tab.unbound = f == KeyFeature::switchLanguage && stage.boundKeys(f).empty();
        tab.select = [st, page, f] { st->selectFeature(page, f); };
        tabs.push_back(std::move(tab));
    }
    const bool decorated = p.touchBarDecoration != StageTouchBarDecoration::none;
    // The page's voice meter or translation strip stands in the decoration's place.
    return StageChrome::tabRow(tabs, nullptr, decorated, p.variant == StageVariant::corner, current);
}

ViewPtr KeyboardStageView::displayStrip(const StageGeometry& g) const {
    const double knob = K::knobLeading * s + K::knobDiameter * s;  // a knob with its inset
    const double gap = 6 * s;
    const Rect screen(g.keyboardLeft + knob + gap, g.boardTop + 7 * s, g.keyboardWidth - 2 * (knob + gap),
                      g.stripHeight);
    StageChrome::Screen sc;
    sc.screen = screen;
    const int current = stage.inputs().page;
    sc.lowerRow = tabRow(g.lowerPage, g.lowerPage == current);
    if (g.upperPage != g.lowerPage) sc.upperRow = tabRow(g.upperPage, g.upperPage == current);
    sc.progress = g.wipeProgress;
    const LightVector light = lightVector(g.stripCenter, KeyLight{stage.pointer, stage.lightPresence});
    sc.light = {light.dx, light.dy};
    sc.pointer = stage.pointer;
    sc.lightPresence = stage.lightPresence;
    // The left and right knobs stand in these places.
    ViewPtr leftKnob = frame(spacer(), FrameSpec::fixed(knob, g.stripHeight));
    ViewPtr rightKnob = frame(spacer(), FrameSpec::fixed(knob, g.stripHeight));
    ViewPtr row = hstack({leftKnob, StageChrome::displayScreen(sc), rightKnob}, VAlign::center, gap);
    return offset(frame(row, FrameSpec::fixed(g.keyboardWidth, g.stripHeight)), Animated::fixed(g.keyboardLeft),
                  Animated::fixed(g.boardTop + 7 * s));
}

}  // namespace sivo
