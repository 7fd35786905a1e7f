#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"

namespace sivo {

// Keeps what was drawn as a display list: each item with its bounds in the canvas's
// coordinates (after transforms), its resolved colour and the opacity of the layers
// around it. Tests read it instead of pixels.
class RecordingCanvas final : public Canvas {
public:
    struct Item {
        std::string op;  // "fill", "stroke", "text", "shadow", "blur", "clip", "layer"
        Rect bounds;
        Rgba color;
        double opacity = 1;  // product of the enclosing layers' opacities (and a gradient's)
        std::string text;
        std::string font;
        double radius = 0;  // line width, blur or shadow radius
        // A gradient fill or stroke, its points in canvas coordinates and its stops
        // resolved (opacity in `opacity`).
        std::optional<Gradient> gradient;
        // The innermost styled layer around the item ("layer" items: their own).
        BlendMode blend = BlendMode::normal;
        double layerBlur = 0;
        // Rich text runs: the link target and the lines drawn with the glyphs.
        std::string link;
        bool underline = false;
        bool strikethrough = false;
    };

    explicit RecordingCanvas(Appearance appearance) : appearance_(appearance) {}

    Appearance appearance() const override { return appearance_; }
    void save() override;
    void restore() override;
    void concat(const Transform& t) override;
    void clip(const Path& path) override;
    void beginLayer(const LayerStyle& style) override;
    using Canvas::beginLayer;
    void endLayer() override;
    void fill(const Path& path, const Color& color, FillRule rule) override;
    void fill(const Path& path, const Gradient& gradient, FillRule rule) override;
    using Canvas::fill;
    void stroke(const Path& path, const Color& color, double lineWidth) override;
    void stroke(const Path& path, const Gradient& gradient, double lineWidth) override;
    void drawText(const TextLayout& layout, Point topLeft, const Color& color) override;
    void drawRichText(const RichTextLayout& layout, Point topLeft) override;
    void drawShadow(const Path& path, const Color& color, double radius, Vector offset) override;
    void blurBackdrop(const Path& path, double radius) override;
    void drawImage(const Image& image, const Rect& rect) override;
    void drawTiledImage(const Image& image, const Rect& rect, double opacity, BlendMode blend) override;
    using Canvas::drawTiledImage;

    const std::vector<Item>& items() const { return items_; }
    nlohmann::json displayList() const;

private:
    double opacity() const;
    Item item(std::string op, const Rect& bounds) const;
    Gradient placed(const Gradient& gradient) const;
    Appearance appearance_;
    Transform transform_{};
    std::vector<Transform> saved_;
    std::vector<LayerStyle> layers_;
    std::vector<Item> items_;
};

}  // namespace sivo
