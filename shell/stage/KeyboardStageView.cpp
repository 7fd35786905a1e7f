#include "shell/stage/KeyboardStageView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/AnimatedScalar.h"
#include "platform/ui/ViewKit.h"
#include "shell/stage/CandidateGlowBar.h"
#include "shell/stage/InputPager.h"
#include "shell/stage/KeyboardBoard.h"
#include "shell/stage/StageCaptions.h"
#include "shell/stage/StageChrome.h"
#include "shell/stage/StageConstants.h"
#include "shell/stage/StageKnobView.h"
#include "shell/stage/TranslationTouchBar.h"
#include "shell/stage/VoiceMeter.h"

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
    stack.push_back(candidateBar(g));
    stack.push_back(board(g.keyboardLeft, g.boardTop, g.contentHeight, stage.pointer, presence));
    stack.push_back(captions(g));
    stack.push_back(displayStrip(g));
    stack.push_back(knobs(g));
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

ViewPtr KeyboardStageView::candidateBar(const StageGeometry& g) const {
    const auto& pages = stage.inputs().pages;
    const auto typing =
        std::find_if(pages.begin(), pages.end(), [](const StagePage& p) { return p.variant == StageVariant::typing; });
    const int i = static_cast<int>(typing - pages.begin());
    const bool shown = typing != pages.end() && stage.activeFeature(i) == KeyFeature::candidates && g.weight(i) > 0;
    if (!shown) {
        // A bar that goes away while the pointer rests on it tells the section so.
        if (stage.barHovering) stage.candidateBarHover(false);
        return zstack({}, Alignment::topLeading());
    }
    const double bottom = g.boardTop + g.boardHeight;
    ViewPtr bar = zstack({CandidateGlowBar::tickRuler(stage.inputs().pageSize(), g.keyboardLeft, bottom),
                          CandidateGlowBar::bar(stage, g.keyboardLeft, bottom)},
                         Alignment::topLeading());
    return id(opacity(std::move(bar), Animated::fixed(g.weight(i))), "candidateBar");
}

ViewPtr KeyboardStageView::captions(const StageGeometry& g) const {
    const auto& pages = stage.inputs().pages;
    std::vector<ViewPtr> out;
    for (int i : g.visiblePages()) {
        const StagePage& page = pages[i];
        const auto resting = g.resting(page.variant);
        const KeyFeature f = stage.activeFeature(i);
        std::vector<ViewPtr> parts;
        if (page.variant == StageVariant::typing) {
            parts.push_back(StageCaptions::knobCaptionLabel(stage, resting.originX, resting.boardTop + 7 * s, f));
        } else {
            const double bottom = resting.boardTop + g.boardHeight;
            if (auto caption = StageCaptions::bottomCaption(stage, resting.originX, g.keyboardWidth, bottom, f))
                parts.push_back(std::move(caption));
            if (auto hint = StageCaptions::cornerKnobHint(resting.originX, g.keyboardWidth, resting.boardTop, f))
                parts.push_back(std::move(hint));
        }
        out.push_back(id(opacity(zstack(std::move(parts), Alignment::topLeading()), Animated::fixed(g.weight(i))),
                         "caption-" + std::to_string(i)));
    }
    return zstack(std::move(out), Alignment::topLeading());
}

ViewPtr KeyboardStageView::knobs(const StageGeometry& g) const {
    const double d = K::knobDiameter * s;
    const double y = g.boardTop + 17 * s;
    std::vector<ViewPtr> out;
    for (const double x :
         {g.keyboardLeft + K::knobLeading * s + d / 2, g.keyboardLeft + g.keyboardWidth - K::knobLeading * s - d / 2}) {
        const LightVector light = lightVector({x, y}, KeyLight{stage.pointer, stage.lightPresence});
        out.push_back(StageKnobView::knob(stage, {x, y}, {light.dx, light.dy, light.attent}));
    }
    return id(zstack(std::move(out), Alignment::topLeading()), "knobs");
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
    return StageChrome::tabRow(tabs, decoration(page, current), decorated, p.variant == StageVariant::corner, current);
}

ViewPtr KeyboardStageView::decoration(int page, bool current) const {
    const StagePage& p = stage.inputs().pages[page];
    // What both strips take from the screen: its inner height, dot size, scale and green.
    auto sized = [this](auto& strip) {
        strip.height = 20 * s - 2 * K::screenInset * s;
        strip.tabDot = K::tabDotBase * s;
        strip.uiScale = s;
        strip.ledGreen = StageChrome::ledGreen();
    };
    if (p.touchBarDecoration == StageTouchBarDecoration::voiceMeter) {
        VoiceMeter meter;
        sized(meter);
        // Without a recognition model to show (none bound), the meter keeps the meeting decoration.
        const auto& model = stage.inputs().asrModel;
        meter.centerpiece = stage.activeFeature(page) == KeyFeature::voiceInput && model.get
                                ? VoiceMeterCenterpiece::asrModel(model())
                                : VoiceMeterCenterpiece::meetingDecoration();
        // Only the current page's strip keeps a frame timer; one wiping past is drawn still.
        meter.live = current;
        return meter.body();
    }
    if (p.touchBarDecoration == StageTouchBarDecoration::translation) {
        TranslationTouchBar bar;
        sized(bar);
        bar.llmProvider = stage.inputs().llmProvider();
        bar.primary =
            TransformLanguage::preset(stage.inputs().primaryCode()).value_or(TransformLanguage::simplifiedChinese());
        bar.secondary =
            TransformLanguage::preset(stage.inputs().secondaryCode()).value_or(TransformLanguage::english());
        bar.live = current;
        return bar.body();
    }
    return nullptr;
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
    // The knobs stand in these places, drawn over the strip.
    ViewPtr leftKnob = frame(spacer(), FrameSpec::fixed(knob, g.stripHeight));
    ViewPtr rightKnob = frame(spacer(), FrameSpec::fixed(knob, g.stripHeight));
    ViewPtr row = hstack({leftKnob, StageChrome::displayScreen(sc), rightKnob}, VAlign::center, gap);
    return offset(frame(row, FrameSpec::fixed(g.keyboardWidth, g.stripHeight)), Animated::fixed(g.keyboardLeft),
                  Animated::fixed(g.boardTop + 7 * s));
}

}  // namespace sivo
