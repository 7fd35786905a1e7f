#include "shell/stage/StageChrome.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/base/Text.h"
#include "platform/graphics/DrawingKey.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/ViewKit.h"
#include "shell/dotmatrix/PixelBitmap.h"
#include "shell/dotmatrix/PixelText.h"

namespace sivo {

using namespace ui;

namespace {

constexpr double kPi = 3.14159265358979323846;

Font titleFont(double size) { return Font::system(size, FontWeight::heavy); }
Font latinFont(double size) { return Font::system(size * StageChrome::titleLatinSizeRatio, FontWeight::bold); }

// The lit tab's LED glow: its own drawing blurred twice behind it (the content is
// drawn in LED green, so the blur is the glow's colour).
class LedGlowView final : public ModifierView {
public:
    // `look` names everything the child draws besides its place.
    LedGlowView(ViewPtr child, std::string look) : ModifierView(std::move(child)), look_(std::move(look)) {}
    const char* kind() const override { return "ledGlow"; }
    void draw(Canvas& canvas) const override {
        // The two blurs are drawn once per look and laid down from then on.
        const double reach = 2 * 6 * StageChrome::s + 2;
        canvas.drawCached("ledGlow|" + look_, frame_.insetBy(-reach, -reach), [&](Canvas& c) { paint(c); });
    }

private:
    std::string look_;

    void paint(Canvas& canvas) const {
        const struct { double opacity, radius; } glows[] = {{0.55, 6 * StageChrome::s}, {0.95, 2.5 * StageChrome::s}};
        for (const auto& g : glows) {
            // The layer only as large as the glow reaches, not the whole clip.
            const double reach = 2 * g.radius + 2;
            LayerStyle style;
            style.opacity = g.opacity;
            style.blurRadius = g.radius;
            canvas.save();
            canvas.clip(Path::rect(frame_.insetBy(-reach, -reach)));
            canvas.beginLayer(style);
            drawChildren(canvas);
            canvas.endLayer();
            canvas.restore();
        }
        drawChildren(canvas);
    }
};

double distanceToRect(Point p, const Rect& r) {
    const double dx = std::max({r.minX() - p.x, 0.0, p.x - r.maxX()});
    const double dy = std::max({r.minY() - p.y, 0.0, p.y - r.maxY()});
    return std::hypot(dx, dy);
}

}  // namespace

ViewPtr StageChrome::titleCluster(const std::string& title, const std::string& latin, double size) {
    return hstack({ui::text(title, titleFont(size), Color::label().opacity(titleOpacity)),
                   ui::text(text::uppercased(latin), latinFont(size), Color::label().opacity(titleLatinOpacity))},
                  VAlign::firstTextBaseline, titleLatinGap * s);
}

StageChrome::TitleMetrics StageChrome::titleClusterMetrics(const std::string& title, const std::string& latin,
                                                           double size) {
    // Measured for every page's header in every frame of a turn.
    return {TextLayout::cached(title, titleFont(size), {})->size(),
            TextLayout::cached(text::uppercased(latin), latinFont(size), {})->size()};
}

ViewPtr StageChrome::pagerRail(int pageCount, int currentPage, std::function<void(int)> selectPage) {
    std::vector<ViewPtr> dots;
    for (int i = 0; i < pageCount; ++i) {
        const Color fill = i == currentPage ? brandBlue() : Color::label().opacity(pagerInactiveOpacity);
        ViewPtr dot = frame(shape({ShapeKind::circle, 0}, fill), FrameSpec::fixed(pagerDot * s, pagerDot * s));
        dots.push_back(id(onTap(dot,
                                [selectPage, i] {
                                    if (selectPage) selectPage(i);
                                }),
                          "dot-" + std::to_string(i)));
    }
    return vstack(std::move(dots), HAlign::center, pagerDotGap * s);
}

ViewPtr StageChrome::heroHeader(const Header& h, double originX, double boardTop, Size stage) {
    const double y0 = std::max(boardTop - titleSize * (1 - titleCover), 4 * s);
    ViewPtr rail = pagerRail(h.pageCount, h.currentPage, h.selectPage);
    std::vector<ViewPtr> layers;
    if (!h.corner) {
        ViewPtr row = hstack(
            {padding(rail, EdgeInsets{pagerTopMargin * s, 0, 0, 0}), titleCluster(h.title, h.titleLatin, titleSize)},
            VAlign::top, titlePagerGap * s);
        layers.push_back(offset(row, Animated::fixed(originX + titleLeftMargin), Animated::fixed(y0)));
    } else {
        const TitleMetrics m = titleClusterMetrics(h.title, h.titleLatin, titleSize);
        const double w = std::max(m.cn.height, m.latin.height);
        const double ht = m.cn.width + m.latin.width + titleLatinGap * s;
        // The cluster keeps its own size, centred in the turned frame, and turns about
        // the frame's centre.
        ViewPtr cluster = frame(titleCluster(h.title, h.titleLatin, titleSize), FrameSpec::fixed(w, ht));
        ViewPtr turned = transformEffect(cluster, Transform::rotation(kPi / 2, {w / 2, ht / 2}));
        layers.push_back(
            frame(offset(turned, Animated::fixed(-cornerTitleTrailing), Animated::fixed(y0 + cornerTitleLift)),
                  FrameSpec::fixed(stage.width, stage.height, Alignment{HAlign::trailing, VAlign::top})));
        const double railWidth = originX + 15 * 33 * s + 7 * s;
        const double boardBottom = boardTop + (20 * s + 6 * s + 5 * 33 * s) + 14 * s;
        ViewPtr column = frame(rail, FrameSpec::fixed(railWidth, std::nullopt, Alignment::trailing()));
        layers.push_back(
            offset(column, Animated::fixed(-cornerPagerTrailing), Animated::fixed(boardBottom + cornerPagerTop)));
    }
    return frame(zstack(std::move(layers), Alignment::topLeading()),
                 FrameSpec::fixed(stage.width, stage.height, Alignment::topLeading()));
}

ViewPtr StageChrome::featureTab(const Tab& tab) {
    Color color = tab.active ? ledGreen() : Color::white(1, tab.unbound ? 0.28 : 0.5);
    std::vector<ViewPtr> parts;
    if (tab.icon) parts.push_back(PixelBitmap{*tab.icon, tabDot, tabDotFill, color}.body());
    parts.push_back(PixelText{tab.title, tabDot, tabDotFill, 1, color}.body());
    ViewPtr content = hstack(std::move(parts), VAlign::center, 2 * tabDot);
    if (tab.active) {
        content = std::make_shared<LedGlowView>(content, DrawingKey(tab.title)
                                                             .bits(reinterpret_cast<std::uintptr_t>(tab.icon))
                                                             .fixed(tabDot, 4)
                                                             .fixed(tabDotFill, 4)
                                                             .str());
    }
    content = padding(content, EdgeInsets{s, tabHPad * s, s, tabHPad * s});
    if (tab.unbound) {
        ViewPtr mark = offset(ui::text("✕", Font::system(6 * tabDot, FontWeight::bold), Color::srgb(1, 0, 0, 0.8)),
                              Animated::fixed(-1), Animated::fixed(-3 * tabDot));
        content = overlay(content, mark, {}, Alignment::topLeading());
    }
    return id(onTap(content, tab.select), "tab-" + tab.title);
}

ViewPtr StageChrome::tabRow(const std::vector<Tab>& tabs, ViewPtr decoration, bool hasDecoration, bool corner,
                            bool current) {
    std::vector<ViewPtr> tabViews;
    for (const Tab& t : tabs) tabViews.push_back(featureTab(t));
    ViewPtr row = hstack(std::move(tabViews), VAlign::center, tabSpacing * s);
    if (hasDecoration) {
        // A decoration as wide as offered takes the width the tabs leave (a frame
        // would hand it only its ideal width).
        ViewPtr slot = decoration ? decoration : frame(spacer(), FrameSpec::fixed(0, 0));
        if (!slot->isFlexibleWidth()) {
            FrameSpec free;
            free.maxWidth = std::numeric_limits<double>::infinity();
            free.alignment = Alignment::leading();
            slot = frame(slot, free);
        }
        row = hstack({allowsHitTesting(slot, false), row}, VAlign::center, decorationTabGap * s);
    }
    FrameSpec fill;
    fill.maxWidth = std::numeric_limits<double>::infinity();
    fill.alignment = corner ? Alignment::trailing() : Alignment::leading();
    return allowsHitTesting(frame(padding(row, EdgeInsets{0, screenHPad * s, 0, screenHPad * s}), fill), current);
}

double StageChrome::wipePosition(double u) { return std::clamp(u * (sweepBand + 1) - sweepBand / 2, 0.0, 1.0); }

Path StageChrome::brushSprite(double w, double h, bool joinRows) {
    const double c = std::max(tabDot * sweepPixel, 1.0);
    const int cols = std::max(int(std::ceil(w / c)), 1), rows = std::max(int(std::ceil(h / c)), 1);
    const auto lit = [cols](int i, int j) { return (bayer[i % 4][j % 4] + 0.5) / 16 < double(j + 1) / cols; };
    Path path;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            if (!lit(i, j)) continue;
            int end = j + 1;
            if (joinRows)
                while (end < cols && lit(i, end)) ++end;
            path.append(Path::rect(Rect(j * c, i * c, (end - j) * c, c)));
            j = end - 1;
        }
    return path;
}

namespace {

struct KeptBrush {
    std::shared_ptr<const Path> path;
    Size size;
};

KeptBrush& keptBrush() {
    static KeptBrush kept;
    return kept;
}

}  // namespace

std::shared_ptr<const Path> StageChrome::wipeBrush(Size screen) {
    const double inset = screenInset * s;
    const double w = std::max(screen.width - 2 * inset, 1.0), h = std::max(screen.height - 2 * inset, 1.0);
    const Size brush{sweepBand * w, h};
    KeptBrush& kept = keptBrush();
    if (!kept.path || kept.size != brush)
        kept = {std::make_shared<const Path>(brushSprite(brush.width, brush.height, true)), brush};
    return kept.path;
}

std::shared_ptr<const Path> StageChrome::keptWipeBrush() { return keptBrush().path; }

StageChrome::Glare StageChrome::glareParams(const Rect& screen, std::optional<Point> pointer, double presence) {
    const double w = std::max(screen.width(), 1.0);
    if (!pointer) return {w / 2, screenGlareBase};
    const double g = presence * std::clamp(1 - distanceToRect(*pointer, screen) / lightRange, 0.0, 1.0);
    return {w / 2 + (pointer->x - screen.minX() - w / 2) * screenGlareTravel,
            screenGlareBase + g * (screenGlarePeak - screenGlareBase)};
}

ViewPtr StageChrome::displayScreen(const Screen& sc) {
    const Size size = sc.screen.size;
    const double inset = screenInset * s;
    const Rect inner(0, 0, std::max(size.width - 2 * inset, 1.0), std::max(size.height - 2 * inset, 1.0));
    const double u = std::clamp(sc.progress, 0.0, 1.0);

    std::vector<ViewPtr> content;
    content.push_back(shape(ShapeSpec::rounded(std::max(bezelRadius - inset, 0.0)), Color::white(screenBrightness)));
    auto row = [&](ViewPtr r) { return frame(r, FrameSpec::fixed(inner.width(), inner.height())); };
    if (!sc.upperRow || u <= 0) {
        content.push_back(id(row(sc.lowerRow), "row-lower"));
    } else if (u >= 1) {
        content.push_back(id(row(sc.upperRow), "row-upper"));
    } else {
        const double x = wipePosition(u);
        const Color white = Color::white(1), clear = Color::white(1, 0);
        // A row the brush has not yet uncovered (or has wholly covered) is masked
        // to nothing: it is not built (the spring's overshoot past a page stands
        // here for several frames).
        if (x < 1)
            content.push_back(id(gradientMask(row(sc.lowerRow), {{0, clear}, {x, clear}, {x, white}, {1, white}},
                                              UnitPoint{0, 0.5}, UnitPoint{1, 0.5}),
                                 "row-lower"));
        if (x > 0)
            content.push_back(id(gradientMask(row(sc.upperRow), {{0, white}, {x, white}, {x, clear}, {1, clear}},
                                              UnitPoint{0, 0.5}, UnitPoint{1, 0.5}),
                                 "row-upper"));
        const double bw = sweepBand * inner.width(), bh = inner.height();
        // Thousands of cells: kept as one image, laid on whole pixels as it sweeps
        // (its last cells reach past its frame).
        const std::string key = DrawingKey("wipeBrush").fixed(bw, 4).fixed(bh, 4).str();
        const auto brush = wipeBrush(size);
        const Rect cells = brush->bounds().unite(Rect(0, 0, bw, bh));
        ViewPtr sprite = canvas(
            [brush, key, cells](Canvas& c, Size) {
                c.drawCachedOnPixel(key, cells, [&brush](Canvas& k) { k.fill(*brush, StageChrome::ledGreen()); });
            },
            {bw, bh});
        content.push_back(id(offset(frame(sprite, FrameSpec::fixed(bw, bh)),
                                    Animated::fixed(x * inner.width() - bw / 2), Animated::fixed(0)),
                             "brush"));
    }

    // The gloss, lit by the light at the screen's centre and by the pointer.
    const Rect glass(sc.screen.minX() + inset, sc.screen.minY() + inset, inner.width(), inner.height());
    const Glare glare = glareParams(glass, sc.pointer, sc.lightPresence);
    const Vector light = sc.light;
    const std::optional<Point> pointer = sc.pointer;
    const double presence = sc.lightPresence;
    content.push_back(id(
        allowsHitTesting(
            canvas(
                [=](Canvas& c, Size sz) {
                    const double w = std::max(sz.width, 1.0), h = std::max(sz.height, 1.0);
                    LayerStyle screenBlend;
                    screenBlend.blend = BlendMode::screen;
                    auto sheenAndGlare = [=](Canvas& c) {
                        c.beginLayer(screenBlend);
                        c.fill(Path::rect(Rect(0, 0, w, h)),
                               Gradient::linear({{0, Color::white(1, screenSheenTop)}, {1, Color::white(1, 0)}},
                                                {w * (0.5 + light.dx / 2), h * (0.5 + light.dy / 2)},
                                                {w * (0.5 - light.dx / 2), h * (0.5 - light.dy / 2)}));
                        c.endLayer();

                        LayerStyle band;
                        band.blurRadius = screenGlareBlurBase * s;
                        auto glareBand = [=](Canvas& c) {
                            c.beginLayer(band);
                            c.save();
                            c.concat(Transform::rotation(screenGlareAngle * kPi / 180, {glare.x, h / 2}));
                            const double bw = w * screenGlareWidthRatio;
                            const Rect r(glare.x - bw / 2, h / 2 - 1.2 * h, bw, 2.4 * h);
                            c.fill(Path::rect(r), Gradient::linear({{0, Color::white(1, 0)},
                                                                    {0.5, Color::white(1, glare.opacity)},
                                                                    {1, Color::white(1, 0)}},
                                                                   {r.minX(), 0}, {r.maxX(), 0}));
                            c.restore();
                            c.endLayer();
                    };
                    c.beginLayer(screenBlend);
                    glareBand(c);
                    c.endLayer();
                    };
                    if (!pointer) {
                        // Without a pointer the gloss stands still: sheen and glare are
                        // kept as one image, laid over the screen as they would land
                        // (screen over screen is one screen of the two), so a strip
                        // moving under it does not draw it again.
                        const std::string key = DrawingKey("screenGloss")
                                                    .fixed(w, 4)
                                                    .fixed(h, 4)
                                                    .fixed(light.dx, 4)
                                                    .fixed(light.dy, 4)
                                                    .fixed(glare.x, 4)
                                                    .fixed(glare.opacity, 4)
                                                    .str();
                        c.beginLayer(screenBlend);
                        c.drawCached(key, Rect(0, 0, w, h), sheenAndGlare);
                        c.endLayer();
                    } else {
                        sheenAndGlare(c);
                    }

                    if (pointer && presence > 0) {
                        const Point q{pointer->x - glass.minX(), pointer->y - glass.minY()};
                        const double line = screenRimWidth * s;
                        c.beginLayer(screenBlend);
                        c.stroke(
                            Path::roundedRect(Rect(0, 0, w, h).insetBy(line / 2, line / 2), bezelRadius),
                            Gradient::radial({{0, Color::white(1, presence * screenRimTop)}, {1, Color::white(1, 0)}},
                                             q, 0, screenRimRadius * s),
                            line);
                        c.endLayer();
                    }
                },
                inner.size),
            false),
        "gloss"));

    ViewPtr glassView = mask(zstack(std::move(content), Alignment::topLeading()),
                             ShapeSpec::rounded(std::max(bezelRadius - inset, 0.0)), {});
    ViewPtr bezel = shape(ShapeSpec::rounded(bezelRadius), Color::black());
    return frame(zstack({bezel, padding(frame(glassView, FrameSpec::fixed(inner.width(), inner.height())),
                                        EdgeInsets::all(inset))}),
                 FrameSpec::fixed(size.width, size.height));
}

ViewPtr StageChrome::toastOverlay(const std::optional<std::string>& toast, const Animation& animation) {
    std::vector<ViewPtr> children;
    if (toast) {
        ViewPtr label = padding(ui::text(*toast, Font::system(10), Color::white(1)), EdgeInsets::symmetric(12, 7));
        ViewPtr pill = background(label, shape(ShapeSpec::capsule(), Color::black(0.82)));
        Transition move;
        move.offset = {0, 60};
        children.push_back(transition(pill, move, "toast-" + *toast));
    }
    FrameSpec fill;
    fill.maxWidth = std::numeric_limits<double>::infinity();
    fill.maxHeight = std::numeric_limits<double>::infinity();
    fill.alignment = Alignment{HAlign::center, VAlign::bottom};
    return frame(padding(transitionStack(std::move(children), Alignment{HAlign::center, VAlign::bottom}, animation),
                         EdgeInsets{0, 0, 16, 0}),
                 fill);
}

}  // namespace sivo
