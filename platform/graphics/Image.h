#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/base/Geometry.h"

namespace sivo {

// A bitmap in premultiplied ARGB (one 32-bit word per pixel, Cairo's layout) with a
// size in points: `pixelScale` pixels per point. Copies share the pixels, which never
// change after the image is made, so a cached image can be drawn from every frame.
class Image {
public:
    Image() = default;
    // Blank (transparent) pixels.
    Image(int pixelWidth, int pixelHeight, double pixelScale = 1);

    // A PNG file's pixels; an empty image when it cannot be read.
    static Image readPNG(const std::filesystem::path& file, double pixelScale = 1);

    bool isEmpty() const { return !pixels_ || width_ <= 0 || height_ <= 0; }
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    double pixelScale() const { return scale_; }
    Size size() const { return {width_ / scale_, height_ / scale_}; }
    int stride() const { return width_ * 4; }

    const std::uint32_t* data() const { return pixels_ ? pixels_->data() : nullptr; }
    // Only while the image is being made (before it is shared).
    std::uint32_t* mutableData() { return pixels_ ? pixels_->data() : nullptr; }

    // Identity of the pixels, for caches keyed by image.
    const void* identity() const { return pixels_.get(); }

private:
    int width_ = 0;
    int height_ = 0;
    double scale_ = 1;
    std::shared_ptr<std::vector<std::uint32_t>> pixels_;
};

}  // namespace sivo
