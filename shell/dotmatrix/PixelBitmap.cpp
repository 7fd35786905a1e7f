#include "shell/dotmatrix/PixelBitmap.h"

#include <memory>
#include <nlohmann/json.hpp>

namespace sivo {

namespace {

class PixelBitmapView final : public ui::View {
public:
    explicit PixelBitmapView(PixelBitmap bitmap) : bitmap_(std::move(bitmap)) {}
    const char* kind() const override { return "pixelBitmap"; }
    Size measure(const ui::Proposal&, ui::LayoutPass&) override {
        return {bitmap_.dot * bitmap_.sprite.width, bitmap_.dot * PixelSprite::kRows};
    }
    void draw(Canvas& canvas) const override {
        Path dots;
        PixelSprite::appendDots(dots, bitmap_.sprite.rows, 0, bitmap_.dot, bitmap_.dotFill);
        if (dots.isEmpty()) return;
        const double w = bitmap_.dot * bitmap_.sprite.width, h = bitmap_.dot * PixelSprite::kRows;
        canvas.fill(dots.transformed(Transform::translation(frame_.minX() + (frame_.width() - w) / 2,
                                                            frame_.minY() + (frame_.height() - h) / 2)),
                    bitmap_.color);
    }

protected:
    void describe(nlohmann::json& j) const override {
        j["columns"] = bitmap_.sprite.width;
        j["dot"] = ui::detail::round3(bitmap_.dot);
    }

private:
    PixelBitmap bitmap_;
};

}  // namespace

ui::ViewPtr PixelBitmap::body() const { return std::make_shared<PixelBitmapView>(*this); }

}  // namespace sivo
