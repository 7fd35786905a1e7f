#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/graphics/Canvas.h"

namespace sivo {

// Draws nothing: keeps, for each drawing, a fingerprint of everything that decides
// its pixels and the part of the canvas it can touch (device pixels: the canvas's
// coordinates at its pixel scale, as a CairoCanvas of that scale has them). Two
// frames' lists compare into the areas whose pixels may differ, which is all a
// window must draw again. A drawCached drawing counts by its key and place, as the
// cache itself does.
class DamageCanvas final : public Canvas {
public:
    struct Mark {
        std::uint64_t print = 0;
        Rect area;
        // Blurs what lies under it (the frosted backdrop): it changes with that.
        bool readsBackdrop = false;
        bool operator==(const Mark& o) const {
            return print == o.print && area == o.area && readsBackdrop == o.readsBackdrop;
        }
    };

    DamageCanvas(double pixelScale, Appearance appearance);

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
    bool cachesDrawings() const override { return true; }
    void drawCached(const std::string& key, const Rect& bounds, const std::function<void(Canvas&)>& draw) override;

    const std::vector<Mark>& marks() const { return marks_; }
    // Every mark taken as one drawing: a print of them all with their areas, and the
    // area they cover together; none when there are none, or when one blurs its
    // backdrop unless `backdrops` (then it says so).
    struct Whole {
        std::uint64_t print;
        Rect area;
        bool readsBackdrop = false;
    };
    std::optional<Whole> whole(bool backdrops = false) const;
    // The device areas where the two frames may differ: every mark of one that the
    // other lacks, and a backdrop blur over any of those.
    static std::vector<Rect> changed(const DamageCanvas& before, const DamageCanvas& after);

private:
    struct State {
        Transform transform{};
        Rect clip = Rect::null();  // device pixels; null: no clip
        std::uint64_t clipPrint = 0;  // the clips' shapes and places
    };
    void mark(std::uint64_t print, Rect area, bool readsBackdrop = false);
    // The device extent of a user-space rectangle.
    Rect device(const Rect& r) const;
    std::uint64_t start(int op) const;

    double scale_;
    Appearance appearance_;
    State state_;
    std::vector<State> saved_;
    // Per open layer: its style's print and how far its blur spreads (device pixels).
    struct Layer {
        std::uint64_t print;
        double reach;
    };
    std::vector<Layer> layers_;
    std::vector<Mark> marks_;
};

}  // namespace sivo
