#include "platform/graphics/Image.h"

#include <algorithm>

namespace sivo {

Image::Image(int pixelWidth, int pixelHeight, double pixelScale)
    : width_(std::max(0, pixelWidth)), height_(std::max(0, pixelHeight)), scale_(pixelScale > 0 ? pixelScale : 1) {
    pixels_ = std::make_shared<std::vector<std::uint32_t>>(static_cast<std::size_t>(width_) * height_, 0u);
}

}  // namespace sivo
