#include "shell/settings/HeroChrome.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/graphics/CairoCanvas.h"
#include "platform/graphics/DamageCanvas.h"
#include "platform/graphics/DrawingKey.h"
#include "platform/ui/ViewKit.h"
#include "shell/chrome/GlassChrome.h"
#include "shell/chrome/SivoLogoMark.h"

namespace sivo {

using namespace ui;

Image FilmGrain::makeTile(int side) {
    Image tile(side, side, 1);
    std::uint32_t* px = tile.mutableData();
    if (!px) return tile;
    // xorshift32 from a fixed seed: the same grain in every run and on every machine.
    std::uint32_t state = 0x5349564F;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int i = 0; i < side * side; ++i) {
        const std::uint32_t bits = next();
        const double r = (bits & 0xff) / 255.0, g = ((bits >> 8) & 0xff) / 255.0, b = ((bits >> 16) & 0xff) / 255.0;
        // Saturation 0 keeps the luminance (Rec. 709 weights).
        const auto grey = static_cast<std::uint32_t>(std::lround((0.2125 * r + 0.7154 * g + 0.0721 * b) * 255));
        px[i] = 0xff000000u | grey << 16 | grey << 8 | grey;
    }
    return tile;
}

const Image& FilmGrain::tile() {
    static const Image* made = new Image(makeTile(SettingsTheme().grainTileSide));  // lives as long as the process
    return *made;
}

Image GlowDisc::render(Appearance appearance, const SettingsTheme& theme) {
    // Drawn at one pixel per point: a blurred disc keeps its look when scaled up.
    const double s = side(theme);
    CairoCanvas canvas({s, s}, 1, appearance);
    canvas.beginLayer(LayerStyle{1, BlendMode::normal, theme.glowBlur});
    const double inset = (s - theme.glowDiameter) / 2;
    canvas.fill(Path::ellipse(Rect(inset, inset, theme.glowDiameter, theme.glowDiameter)), theme.glow);
    canvas.endLayer();
    return canvas.image();
}

const Image& GlowDisc::image(Appearance appearance, const SettingsTheme& theme) {
    static auto* cache = new std::map<Appearance, Image>();  // one disc per appearance for the process
    auto it = cache->find(appearance);
    if (it == cache->end()) it = cache->emplace(appearance, render(appearance, theme)).first;
    return it->second;
}

namespace {

// The background drawn at a point per pixel on a finer canvas and stretched back
// pixel for pixel: the gradient and the glow are smooth and the grain is a pixel per
// point, so it lands as drawn at full resolution for a quarter of the work (at 2×
// the grain's overlay over the whole window is most of a frame while the glow moves).
class PointResolutionView final : public ModifierView {
public:
    using ModifierView::ModifierView;
    const char* kind() const override { return "pointResolution"; }
    void draw(Canvas& canvas) const override {
        if (canvas.pixelScale() <= 1 || !canvas.cachesDrawings() || dynamic_cast<DamageCanvas*>(&canvas)) {
            drawChildren(canvas);
            return;
        }
        LayerStyle style;
        style.resolution = 1;
        style.nearest = true;
        canvas.beginLayer(style);
        drawChildren(canvas);
        canvas.endLayer();
    }
};

}  // namespace

ViewPtr steppedTowardTarget(Animated value, double step, std::function<ViewPtr(double)> content) {
    const double target = value.value;
    return animatedScalar(value, [target, step, content = std::move(content)](double v) {
        return content(target + std::round((v - target) / step) * step);
    });
}

ViewPtr settingsBackground(double height, Animated glowCenterY, const SettingsTheme& theme) {
    const double width = theme.windowWidth;
    const Color top = theme.gradientTop, bottom = theme.gradientBottom;
    const ViewPtr gradient = canvas(
        [top, bottom](Canvas& c, Size size) {
            // Kept: while the glow moves over it, every frame lays it down again.
            const Rgba a = top.resolve(c.appearance()), b = bottom.resolve(c.appearance());
            DrawingKey key("settingsGradient");
            key.exact(size.width).exact(size.height);
            for (const double v : {a.r, a.g, a.b, a.a, b.r, b.g, b.b, b.a}) key.exact(v);
            const Rect whole(0, 0, size.width, size.height);
            c.drawCached(key, whole, [&](Canvas& k) {
                k.fill(Path::rect(whole), Gradient::linear({{0, top}, {1, bottom}}, {0, 0}, {0, size.height}));
            });
        },
        {width, height});
    const double glowSide = GlowDisc::side(theme);
    const SettingsTheme copy = theme;
    const ViewPtr glow = canvas(
        [copy](Canvas& c, Size size) {
            c.drawImage(GlowDisc::image(c.appearance(), copy), Rect(0, 0, size.width, size.height));
        },
        {glowSide, glowSide});
    ViewPtr grain;
    if (theme.grainOpacity > 0) {
        const double opacity = theme.grainOpacity;
        grain = canvas(
            [opacity](Canvas& c, Size size) {
                c.drawTiledImage(FilmGrain::tile(), Rect(0, 0, size.width, size.height), opacity, BlendMode::overlay);
            },
            {width, height});
    }
    const double target = glowCenterY.value;
    return animatedScalar(glowCenterY, [=](double y) {
        // The blurred disc moved by half a point shifts no pixel by a level one could see.
        const double drawnY = target + std::round((y - target) / 0.5) * 0.5;
        std::vector<ViewPtr> layers{gradient, position(glow, Animated::fixed(width / 2), Animated::fixed(drawnY))};
        if (grain) layers.push_back(grain);
        // Kept as one image while the glow stands still: what moves over it (the stage's
        // pages, the keys' light) then lays down a copy instead of blending the grain
        // again. Not in the glow's tail: an image made for a frame or two costs more
        // than the parts of it that frame draws.
        return retainedLayer(clipped(std::make_shared<PointResolutionView>(frame(
                                 zstack(std::move(layers), Alignment::topLeading()), FrameSpec::fixed(width, height)))),
                             y == target);
    });
}

ViewPtr NavButton::body(const SettingsTheme& t) const {
    const Color foreground = compact ? Color::white(1) : Color::primary();
    const Color iconColor = compact ? Color::white(1) : Color::secondary();
    ViewPtr label = hstack({frame(symbol(icon, t.navIconSize, FontWeight::medium, iconColor),
                                  FrameSpec::fixed(t.navIconFrame, t.navIconFrame)),
                            text(title, Font::system(t.navTitleSize, FontWeight::medium), foreground)},
                           VAlign::center, t.navRowSpacing);
    label = padding(label, t.navPadding);
    FrameSpec minimum;
    minimum.minWidth = t.navMinWidth;
    label = frame(label, minimum);
    const ViewPtr shadow = canvas([](Canvas& c, Size size) {
        c.drawShadow(Path::capsule(Rect(0, 0, size.width, size.height)), Color::black(0.1), 7, {0, 3});
    });
    const Color fill = SivoLogoMark::brandBlue().opacity(selected ? t.navSelectedFill : 0);
    ViewPtr backdrop =
        zstack({shadow, GlassCapsuleBackdrop{6, std::nullopt}.makeView(), shape(ShapeSpec::capsule(), fill)});
    label = background(label, backdrop);
    const Color border = Color::label().opacity(hovering ? t.navBorderHovered : t.navBorder);
    label = overlay(label, canvas([border](Canvas& c, Size size) {
                        c.stroke(Path::capsule(Rect(0.5, 0.5, size.width - 1, size.height - 1)), border, 1);
                    }));
    return onHover(onTap(label, action, ShapeSpec::capsule()), hover);
}

const std::vector<NavCluster::Item>& NavCluster::items() {
    static const std::vector<Item> list{{SettingsSection::input, "输入", "keyboard"},
                                        {SettingsSection::meeting, "会议纪要", "waveform"},
                                        {SettingsSection::learn, "知识库", "character.book.closed"}};
    return list;
}

ViewPtr NavCluster::body(const SettingsTheme& t) const {
    std::vector<ViewPtr> buttons;
    for (const auto& item : items()) {
        const SettingsSection section = item.section;
        NavButton b{item.title, item.icon, selected == section, compact, hovered == section, nullptr, nullptr};
        const auto tapped = tap;
        const auto hovering = hover;
        b.action = [tapped, section] {
            if (tapped) tapped(section);
        };
        b.hover = [hovering, section](bool inside) {
            if (hovering) hovering(section, inside);
        };
        buttons.push_back(id(b.body(t), std::string(rawValue(section))));
    }
    return hstack(std::move(buttons), VAlign::center, t.navSpacing);
}

ViewPtr CornerButton::body(const SettingsTheme& t) const {
    ViewPtr label = frame(symbol(icon, t.cornerIconSize, FontWeight::medium, Color::secondary()),
                          FrameSpec::fixed(t.cornerFrame, t.cornerFrame));
    label = background(label, shape(ShapeSpec::rounded(t.cornerRadius), hovering ? t.quaternaryFill : Color::clear()));
    return onHover(ui::help(onTap(label, action, ShapeSpec::rounded(t.cornerRadius)), help), hover);
}

}  // namespace sivo
