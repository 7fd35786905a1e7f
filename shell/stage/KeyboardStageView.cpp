#include "shell/stage/KeyboardStageView.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/graphics/Animation.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DamageCanvas.h"
#include "platform/graphics/DrawingKey.h"
#include "platform/ui/AnimatedScalar.h"
#include "platform/ui/RetainedLayerView.h"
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

// Holds a strip's place in its tab row and lays the strip out there, but draws
// nothing: the painter beside the row draws it, so the row's own drawing stays the
// same from frame to frame.
class DecorationSlot final : public View {
public:
    explicit DecorationSlot(ViewPtr strip) { children_.push_back(std::move(strip)); }
    const char* kind() const override { return "decorationSlot"; }
    Size measure(const Proposal& p, LayoutPass& pass) override { return children_[0]->measure(p, pass); }
    void place(const Rect& frame, LayoutPass& pass) override {
        frame_ = frame;
        children_[0]->place(frame, pass);
    }
    bool isFlexibleWidth() const override { return children_[0]->isFlexibleWidth(); }
    bool isFlexibleHeight() const override { return children_[0]->isFlexibleHeight(); }
    void draw(Canvas&) const override {}
    const ViewPtr& strip() const { return children_[0]; }
};

// Draws the strip a slot laid out, where the slot put it.
class DecorationPainter final : public View {
public:
    explicit DecorationPainter(std::shared_ptr<const DecorationSlot> slot) : slot_(std::move(slot)) {}
    const char* kind() const override { return "decorationPainter"; }
    Size measure(const Proposal&, LayoutPass&) override { return {}; }
    void draw(Canvas& canvas) const override {
        if (auto* damage = dynamic_cast<DamageCanvas*>(&canvas))
            markWhole(*damage);
        else if (!drawStill(canvas))
            slot_->strip()->draw(canvas);
    }

private:
    std::shared_ptr<const DecorationSlot> slot_;

    // A strip that does not follow the clock (one a turn wipes past) draws the
    // same hundreds of dots in every frame of the turn: it is laid down as one
    // kept image, named by the print of all it draws and by where it falls within
    // a pixel. Its image starts on a whole pixel, so it lands where its dots would.
    bool drawStill(Canvas& canvas) const {
        auto* pixels = dynamic_cast<CairoCanvas*>(&canvas);
        const auto* led = dynamic_cast<const LedStripView*>(slot_->strip().get());
        if (!pixels || !led || led->isLive()) return false;
        const Rect at = slot_->frame();
        DamageCanvas own(1, canvas.appearance());
        own.translate(-at.minX(), -at.minY());
        slot_->strip()->draw(own);
        const auto whole = own.whole();
        if (!whole) return false;
        const auto start = pixels->onWholePixel(whole->area.offsetBy(at.minX(), at.minY()));
        if (!start) return false;
        const std::string key =
            DrawingKey("stillStrip").bits(whole->print).fixed(start->fx, 3).fixed(start->fy, 3).str();
        const ViewPtr& strip = slot_->strip();
        canvas.drawCached(key, start->area, [&strip](Canvas& c) { strip->draw(c); });
        return true;
    }

    // A live strip moves hundreds of dots a frame: marked one by one, each would be
    // an area of its own to draw again, and every drawing of that frame would be
    // clipped to all of them. It counts as one drawing over all it touches instead,
    // changed when any of its dots did. One that follows the clock differs in every
    // frame anyway: it counts by the moment it shows, over all it may touch, and its
    // dots are not walked a second time each frame.
    void markWhole(DamageCanvas& damage) const {
        const Rect at = slot_->frame();
        DamageCanvas own(1, damage.appearance());
        own.translate(-at.minX(), -at.minY());
        const auto* led = dynamic_cast<const LedStripView*>(slot_->strip().get());
        const bool live = led && led->isLive();
        if (live)
            led->drawReach(own);
        else
            slot_->strip()->draw(own);
        const auto whole = own.whole();
        if (!whole) {
            // What shows the backdrop changes with it: marked as it is.
            if (!own.marks().empty()) slot_->strip()->draw(damage);
            return;
        }
        DrawingKey mark("stripDrawing");
        mark.bits(whole->print);
        // The moment and what it shows then (its greetings, its logo, its state):
        // the mark's key is printed whole.
        if (live) mark.exact(secondsSinceReferenceDate()).text(led->dump().dump());
        damage.drawCached(mark, whole->area.offsetBy(at.minX(), at.minY()), [](Canvas&) {});
    }
};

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
    const int pageCount = int(stage.inputs().pages.size());
    const StageGeometry g = StageGeometry::make(size, pageCount, t, c);
    // What glides with the keyboard is laid out where it rests on the nearer side
    // and moved from there, drawn by whole points: the kept drawings of its board
    // and caps then land on the pixels as they were kept, and a glide lays them down
    // instead of drawing them again. At rest the move is nothing.
    const StageGeometry rest = StageGeometry::make(size, pageCount, t, std::clamp(std::round(c), 0.0, 1.0));
    const Vector glide{g.keyboardLeft - rest.keyboardLeft, g.boardTop - rest.boardTop};
    // Moved at rest too (by nothing): the tree keeps its shape, and with it the
    // kept drawings and animations of what glides.
    auto glided = [&glide](ViewPtr v) {
        return offsetByWholePoints(std::move(v), Animated::fixed(glide.dx), Animated::fixed(glide.dy));
    };
    // The pointer as the resting layout sees it, so that the light falls on the
    // moved keyboard as it would where it stands.
    std::optional<Point> pointer = stage.pointer;
    if (pointer) pointer = Point{pointer->x - glide.dx, pointer->y - glide.dy};

    // Drawings are kept only while a turn moves or fades them: at rest what changes
    // (a lit cap under the pointer) is drawn where it changed and nothing else.
    const bool turning = g.turning();
    std::vector<ViewPtr> stack;
    stack.push_back(headers(g));
    const Animated presence = stage.animated(KeyboardStage::Channel::light, stage.lightPresence);
    stack.push_back(glided(candidateBar(rest)));
    stack.push_back(glided(boardLayer(rest, pointer, presence, turning)));
    stack.push_back(captions(g));
    stack.push_back(glided(displayStrip(rest, pointer)));
    stack.push_back(glided(keysLayer(rest, stage.activeFeature(g.nearestPage), pointer, presence)));
    stack.push_back(StageChrome::toastOverlay(stage.toast, stage.motion(KeyboardStage::Channel::toast).animation));
    return frame(zstack(std::move(stack), Alignment::topLeading()),
                 FrameSpec::fixed(size.width, size.height, Alignment::topLeading()));
}

ViewPtr KeyboardStageView::boardLayer(const StageGeometry& rest, std::optional<Point> pointer, Animated presence,
                                      bool kept) const {
    return retainedLayer(board(rest.keyboardLeft, rest.boardTop, rest.contentHeight, pointer, presence), kept);
}

ViewPtr KeyboardStageView::keysLayer(const StageGeometry& rest, KeyFeature f, std::optional<Point> pointer,
                                     Animated presence) const {
    KeyboardStage* st = &stage;
    std::vector<ViewPtr> keys;
    keys.push_back(knobs(rest, pointer));
    keys.push_back(keyContainer(rest.keyGridOrigin));
    keys.push_back(keyboardStack(rest.keyGridOrigin, keycapRenderInputs(stage, f), pointer, presence,
                                 [st, f](const KeyboardKeyID& key) { st->tap(key, f); }));
    // Their drawing changes more than once within a turn (their page's feature, their
    // light): kept whole, it would be made anew in several of its frames. Drawn as
    // they are, each cap from its own kept image.
    return retainedLayer(zstack(std::move(keys), Alignment::topLeading()), false);
}

std::vector<ViewPtr> KeyboardStageView::keptLayers(Size size, int page) const {
    const int pageCount = int(stage.inputs().pages.size());
    const double corner = StageGeometry::cornerTarget(stage.inputs().pages, page);
    const StageGeometry g = StageGeometry::make(size, pageCount, page, corner);
    const Animated presence = Animated::fixed(stage.lightPresence);
    std::vector<ViewPtr> out;
    out.push_back(boardLayer(g, std::nullopt, presence, true));
    for (auto& part : captionParts(g, page)) out.push_back(retainedLayer(std::move(part), true));
    return out;
}

ViewPtr KeyboardStageView::headers(const StageGeometry& g) const {
    const auto& in = stage.inputs();
    std::vector<ViewPtr> out;
    for (int i : g.visiblePages()) {
        const StagePage& page = in.pages[i];
        const auto resting = g.resting(page.variant);
        StageChrome::Header h{page.title,           page.titleLatin, page.variant == StageVariant::corner,
                              int(in.pages.size()), in.page,         in.selectPage};
        // A heading stands still while it fades: its drawing is kept.
        out.push_back(id(opacity(retainedLayer(StageChrome::heroHeader(h, resting.originX, resting.boardTop, g.size),
                                               g.turning()),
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
    std::vector<ViewPtr> out;
    for (int i : g.visiblePages()) {
        // Each part fades as its own kept drawing: the hint over the board and the
        // caption under it lie far apart, and one image (and fading layer) over both
        // would span the keyboard between them.
        std::vector<ViewPtr> parts;
        for (auto& part : captionParts(g, i))
            parts.push_back(opacity(retainedLayer(std::move(part), g.turning()), Animated::fixed(g.weight(i))));
        out.push_back(id(zstack(std::move(parts), Alignment::topLeading()), "caption-" + std::to_string(i)));
    }
    return zstack(std::move(out), Alignment::topLeading());
}

std::vector<ViewPtr> KeyboardStageView::captionParts(const StageGeometry& g, int i) const {
    const StagePage& page = stage.inputs().pages[i];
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
    return parts;
}

ViewPtr KeyboardStageView::knobs(const StageGeometry& g, std::optional<Point> pointer) const {
    const double d = K::knobDiameter * s;
    const double y = g.boardTop + 17 * s;
    std::vector<ViewPtr> out;
    for (const double x :
         {g.keyboardLeft + K::knobLeading * s + d / 2, g.keyboardLeft + g.keyboardWidth - K::knobLeading * s - d / 2}) {
        const LightVector light = lightVector({x, y}, KeyLight{pointer, stage.lightPresence});
        out.push_back(StageKnobView::knob(stage, {x, y}, {light.dx, light.dy, light.attent}));
    }
    return id(zstack(std::move(out), Alignment::topLeading()), "knobs");
}

ViewPtr KeyboardStageView::tabRow(int page, bool current, bool kept) const {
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
    // The tabs stand still while the strip beside them follows the clock: the row is
    // kept as one drawing without the strip, which is drawn over it where it stands.
    ViewPtr strip = decoration(page, current);
    auto slot = strip ? std::make_shared<DecorationSlot>(std::move(strip)) : nullptr;
    ViewPtr row =
        retainedLayer(StageChrome::tabRow(tabs, slot, decorated, p.variant == StageVariant::corner, current), kept);
    if (!slot) return row;
    return zstack({row, std::make_shared<DecorationPainter>(slot)}, Alignment::topLeading());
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

Rect KeyboardStageView::screenFrame(const StageGeometry& g) {
    const double knob = K::knobLeading * s + K::knobDiameter * s;  // a knob with its inset
    const double gap = 6 * s;
    return Rect(g.keyboardLeft + knob + gap, g.boardTop + 7 * s, g.keyboardWidth - 2 * (knob + gap), g.stripHeight);
}

ViewPtr KeyboardStageView::wipedRow(int page, Size screen) const {
    const double inset = K::screenInset * s;
    return frame(tabRow(page, false, true), FrameSpec::fixed(std::max(screen.width - 2 * inset, 1.0),
                                                             std::max(screen.height - 2 * inset, 1.0)));
}

ViewPtr KeyboardStageView::displayStrip(const StageGeometry& g, std::optional<Point> pointer) const {
    const double knob = K::knobLeading * s + K::knobDiameter * s;  // a knob with its inset
    const double gap = 6 * s;
    const Rect screen = screenFrame(g);
    StageChrome::Screen sc;
    sc.screen = screen;
    const int current = stage.inputs().page;
    sc.lowerRow = tabRow(g.lowerPage, g.lowerPage == current, g.turning());
    if (g.upperPage != g.lowerPage) sc.upperRow = tabRow(g.upperPage, g.upperPage == current, g.turning());
    sc.progress = g.wipeProgress;
    const LightVector light = lightVector(g.stripCenter, KeyLight{pointer, stage.lightPresence});
    sc.light = {light.dx, light.dy};
    sc.pointer = pointer;
    sc.lightPresence = stage.lightPresence;
    // The knobs stand in these places, drawn over the strip.
    ViewPtr leftKnob = frame(spacer(), FrameSpec::fixed(knob, g.stripHeight));
    ViewPtr rightKnob = frame(spacer(), FrameSpec::fixed(knob, g.stripHeight));
    ViewPtr row = hstack({leftKnob, StageChrome::displayScreen(sc), rightKnob}, VAlign::center, gap);
    return offset(frame(row, FrameSpec::fixed(g.keyboardWidth, g.stripHeight)), Animated::fixed(g.keyboardLeft),
                  Animated::fixed(g.boardTop + 7 * s));
}

}  // namespace sivo
