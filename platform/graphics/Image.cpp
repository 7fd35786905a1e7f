#include "platform/graphics/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace sivo {

Image::Image(int pixelWidth, int pixelHeight, double pixelScale)
    : width_(std::max(0, pixelWidth)), height_(std::max(0, pixelHeight)), scale_(pixelScale > 0 ? pixelScale : 1) {
    pixels_ = std::make_shared<std::vector<std::uint32_t>>(static_cast<std::size_t>(width_) * height_, 0u);
}

Image Image::readPNG(const std::filesystem::path& file, double pixelScale) {
    cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
    Image image;
    if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
        // Drawn onto an ARGB surface, so any PNG layout ends in the image's own.
        const int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
        cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, png, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(argb);
        image = Image(w, h, pixelScale);
        const int stride = cairo_image_surface_get_stride(argb);
        const unsigned char* rows = cairo_image_surface_get_data(argb);
        for (int y = 0; y < h; ++y)
            std::memcpy(image.mutableData() + static_cast<std::size_t>(y) * w,
                        rows + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(w) * 4);
        cairo_surface_destroy(argb);
    }
    cairo_surface_destroy(png);
    return image;
}

}  // namespace sivo
