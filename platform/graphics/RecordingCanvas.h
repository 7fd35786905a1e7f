#pragma once

#include <nlohmann/json.hpp>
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
        std::string op;  // "fill", "stroke", "text", "shadow", "blur", "clip"
        Rect bounds;
        Rgba color;
        double opacity = 1;  // product of the enclosing layers' opacities
        std::string text;
        std::string font;
        double radius = 0;
    };

    explicit RecordingCanvas(Appearance appearance) : appearance_(appearance) {}

    Appearance appearance() const override { return appearance_; }
    void save() override;
    void restore() override;
    void concat(const Transform& t) override;
    void clip(const Path& path) override;
    void beginLayer(double opacity) override;
    void endLayer() override;
    void fill(const Path& path, const Color& color, FillRule rule) override;
    using Canvas::fill;
    void stroke(const Path& path, const Color& color, double lineWidth) override;
    void drawText(const TextLayout& layout, Point topLeft, const Color& color) override;
    void drawShadow(const Path& path, const Color& color, double radius, Vector offset) override;
    void blurBackdrop(const Path& path, double radius) override;

    const std::vector<Item>& items() const { return items_; }
    nlohmann::json displayList() const;

private:
    double opacity() const;
    Appearance appearance_;
    Transform transform_{};
    std::vector<Transform> saved_;
    std::vector<double> layers_;
    std::vector<Item> items_;
};

}  // namespace sivo
