#include "platform/graphics/CairoCanvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sivo {

namespace {

void addPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    for (const auto& e : path.elements()) {
        switch (e.op) {
            case Path::Op::move: cairo_move_to(cr, e.p.x, e.p.y); break;
            case Path::Op::line: cairo_line_to(cr, e.p.x, e.p.y); break;
            case Path::Op::curve: cairo_curve_to(cr, e.c1.x, e.c1.y, e.c2.x, e.c2.y, e.p.x, e.p.y); break;
            case Path::Op::close: cairo_close_path(cr); break;
        }
    }
}

void setColor(cairo_t* cr, const Color& color, Appearance appearance) {
    const Rgba c = color.resolve(appearance);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// One horizontal or vertical box pass over `channels` interleaved bytes; samples
// outside the image count as 0. Both directions walk memory row by row: the
// vertical pass keeps one running sum per column and reads a copy of the rows, so
// it never strides down a column.
void boxPass(unsigned char* data, int width, int height, int stride, int channels, int radius, bool horizontal) {
    const int window = 2 * radius + 1;
    // The rounded average of every possible sum, so no pixel pays for a division.
    std::vector<unsigned char> averages(static_cast<std::size_t>(255 * window + 1));
    for (std::size_t sum = 0; sum < averages.size(); ++sum)
        averages[sum] = static_cast<unsigned char>(std::min<std::size_t>((sum + window / 2) / window, 255));
    auto average = [&averages](int sum) { return averages[static_cast<std::size_t>(std::max(sum, 0))]; };
    if (horizontal) {
        // The line with `radius` zero samples on each side.
        std::vector<unsigned char> line(static_cast<std::size_t>(width + 2 * radius + 1) * channels, 0);
        for (int y = 0; y < height; ++y) {
            unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            std::copy(row, row + static_cast<std::ptrdiff_t>(width) * channels,
                      line.begin() + static_cast<std::ptrdiff_t>(radius) * channels);
            for (int c = 0; c < channels; ++c) {
                const unsigned char* in = line.data() + c;  // sample i lies at in[(i + radius) * channels]
                int sum = 0;
                for (int i = 0; i < window; ++i) sum += in[i * channels];
                for (int i = 0; i < width; ++i) {
                    row[i * channels + c] = average(sum);
                    sum += in[(i + window) * channels] - in[i * channels];
                }
            }
        }
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    std::vector<unsigned char> copy(rowBytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        std::copy(data + static_cast<std::ptrdiff_t>(y) * stride,
                  data + static_cast<std::ptrdiff_t>(y) * stride + rowBytes,
                  copy.begin() + static_cast<std::ptrdiff_t>(rowBytes) * y);
    auto source = [&](int y) { return copy.data() + rowBytes * static_cast<std::size_t>(y); };
    std::vector<int> sums(rowBytes, 0);
    for (int y = 0; y <= std::min(radius, height - 1); ++y) {
        const unsigned char* r = source(y);
        for (std::size_t k = 0; k < rowBytes; ++k) sums[k] += r[k];
    }
    for (int y = 0; y < height; ++y) {
        unsigned char* out = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (std::size_t k = 0; k < rowBytes; ++k) out[k] = average(sums[k]);
        if (y + radius + 1 < height) {
            const unsigned char* in = source(y + radius + 1);
            for (std::size_t k = 0; k < rowBytes; ++k) sums[k] += in[k];
        }
        if (y - radius >= 0) {
            const unsigned char* gone = source(y - radius);
            for (std::size_t k = 0; k < rowBytes; ++k) sums[k] -= gone[k];
        }
    }
}

}  // namespace

void cairo_detail::blurSurface(cairo_surface_t* surface, double radius) {
    if (radius <= 0) return;
    cairo_surface_flush(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    const int channels = format == CAIRO_FORMAT_A8 ? 1 : 4;
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Three box passes of this half-width approximate a Gaussian of sigma radius / 2.
    const double sigma = radius / 2;
    const int box = std::max(1, static_cast<int>(std::lround(std::sqrt(sigma * sigma + 1) - 0.5)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(data, w, h, stride, channels, box, true);
        boxPass(data, w, h, stride, channels, box, false);
    }
    cairo_surface_mark_dirty(surface);
}

CairoCanvas::CairoCanvas(Size size, double pixelScale, Appearance appearance)
    : size_(size), scale_(pixelScale), appearance_(appearance) {
    const int w = std::max(1, static_cast<int>(std::ceil(size.width * pixelScale)));
    const int h = std::max(1, static_cast<int>(std::ceil(size.height * pixelScale)));
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr_ = cairo_create(surface_);
    cairo_scale(cr_, pixelScale, pixelScale);
}

CairoCanvas::~CairoCanvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void CairoCanvas::save() { cairo_save(cr_); }
void CairoCanvas::restore() { cairo_restore(cr_); }

void CairoCanvas::concat(const Transform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

void CairoCanvas::clip(const Path& path) {
    addPath(cr_, path);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

void CairoCanvas::beginLayer(const LayerStyle& style) {
    double blur = std::max(style.blurRadius, 0.0), unused = 0;
    cairo_user_to_device_distance(cr_, &blur, &unused);
    layers_.push_back({style, std::abs(blur)});
    cairo_push_group(cr_);
}

void CairoCanvas::endLayer() {
    if (layers_.empty()) return;
    const Layer layer = layers_.back();
    layers_.pop_back();
    cairo_pattern_t* group = cairo_pop_group(cr_);
    cairo_surface_t* content = nullptr;
    if (layer.deviceBlur > 0 && cairo_pattern_get_surface(group, &content) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(content) == CAIRO_SURFACE_TYPE_IMAGE)
        cairo_detail::blurSurface(content, layer.deviceBlur);
    cairo_save(cr_);
    cairo_set_source(cr_, group);
    cairo_set_operator(cr_, layer.style.blend == BlendMode::screen    ? CAIRO_OPERATOR_SCREEN
                            : layer.style.blend == BlendMode::overlay ? CAIRO_OPERATOR_OVERLAY
                                                                      : CAIRO_OPERATOR_OVER);
    cairo_paint_with_alpha(cr_, std::clamp(layer.style.opacity, 0.0, 1.0));
    cairo_restore(cr_);
    cairo_pattern_destroy(group);
}

void CairoCanvas::setGradientSource(const Gradient& gradient, bool forStroke) {
    if (gradient.kind != Gradient::Kind::conic) {
        cairo_pattern_t* pattern =
            gradient.kind == Gradient::Kind::linear
                ? cairo_pattern_create_linear(gradient.start.x, gradient.start.y, gradient.end.x, gradient.end.y)
                : cairo_pattern_create_radial(gradient.center.x, gradient.center.y, gradient.startRadius,
                                              gradient.center.x, gradient.center.y, gradient.endRadius);
        for (const auto& stop : gradient.stops) {
            Rgba c = stop.color.resolve(appearance_);
            cairo_pattern_add_color_stop_rgba(pattern, stop.location, c.r, c.g, c.b,
                                              std::clamp(c.a * gradient.opacity, 0.0, 1.0));
        }
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr_, pattern);
        cairo_pattern_destroy(pattern);
        return;
    }
    // Cairo has no conic gradient: paint one per pixel over the shape's extent.
    double x0, y0, x1, y1;
    if (forStroke)
        cairo_stroke_extents(cr_, &x0, &y0, &x1, &y1);
    else
        cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
    double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (auto& c : corners) {
        cairo_user_to_device(cr_, &c[0], &c[1]);
        minX = std::min(minX, c[0]), maxX = std::max(maxX, c[0]);
        minY = std::min(minY, c[1]), maxY = std::max(maxY, c[1]);
    }
    const int ox = static_cast<int>(std::floor(minX)), oy = static_cast<int>(std::floor(minY));
    const int w = static_cast<int>(std::ceil(maxX)) - ox, h = static_cast<int>(std::ceil(maxY)) - oy;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
        cairo_set_source_rgba(cr_, 0, 0, 0, 0);
        return;
    }
    cairo_matrix_t toUser;
    cairo_get_matrix(cr_, &toUser);
    cairo_matrix_t userToDevice = toUser;
    if (cairo_matrix_invert(&toUser) != CAIRO_STATUS_SUCCESS) {
        cairo_set_source_rgba(cr_, 0, 0, 0, 0);
        return;
    }
    // A table of the ramp round the circle, then one look-up per pixel.
    constexpr int kSteps = 1024;
    std::vector<uint32_t> ramp(kSteps);
    for (int i = 0; i < kSteps; ++i) {
        const Rgba c = gradient.colorAt((i + 0.5) / kSteps, appearance_);
        auto byte = [&](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v * c.a, 0.0, 1.0) * 255)); };
        ramp[static_cast<std::size_t>(i)] = byte(1) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    }
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    constexpr double kTwoPi = 6.283185307179586;
    for (int j = 0; j < h; ++j) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(j) * stride);
        for (int i = 0; i < w; ++i) {
            double x = ox + i + 0.5, y = oy + j + 0.5;
            cairo_matrix_transform_point(&toUser, &x, &y);
            double turn = (std::atan2(y - gradient.center.y, x - gradient.center.x) - gradient.angle) / kTwoPi;
            turn -= std::floor(turn);
            row[i] = ramp[static_cast<std::size_t>(std::min(kSteps - 1, static_cast<int>(turn * kSteps)))];
        }
    }
    cairo_surface_mark_dirty(image);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
    // User space to the image's pixels: the current transform, then the offset.
    userToDevice.x0 -= ox;
    userToDevice.y0 -= oy;
    cairo_pattern_set_matrix(pattern, &userToDevice);
    cairo_set_source(cr_, pattern);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(image);
}

void CairoCanvas::fill(const Path& path, const Gradient& gradient, FillRule rule) {
    addPath(cr_, path);
    cairo_set_fill_rule(cr_, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setGradientSource(gradient, false);
    cairo_fill(cr_);
}

void CairoCanvas::stroke(const Path& path, const Gradient& gradient, double lineWidth) {
    addPath(cr_, path);
    cairo_set_line_width(cr_, lineWidth);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    setGradientSource(gradient, true);
    cairo_stroke(cr_);
}

void CairoCanvas::fill(const Path& path, const Color& color, FillRule rule) {
    addPath(cr_, path);
    cairo_set_fill_rule(cr_, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setColor(cr_, color, appearance_);
    cairo_fill(cr_);
}

void CairoCanvas::stroke(const Path& path, const Color& color, double lineWidth) {
    addPath(cr_, path);
    setColor(cr_, color, appearance_);
    cairo_set_line_width(cr_, lineWidth);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr_);
}

void CairoCanvas::drawText(const TextLayout& layout, Point topLeft, const Color& color) {
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_move_to(cr_, topLeft.x, topLeft.y);
    setColor(cr_, color, appearance_);
    layout.draw(cr_);
    cairo_restore(cr_);
}

void CairoCanvas::drawShadow(const Path& path, const Color& color, double radius, Vector offset) {
    // The shape's extent in device pixels, grown by the blur.
    addPath(cr_, path);
    double x0, y0, x1, y1;
    cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
    cairo_new_path(cr_);
    double dx = offset.dx, dy = offset.dy;
    cairo_user_to_device_distance(cr_, &dx, &dy);
    double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (auto& c : corners) {
        cairo_user_to_device(cr_, &c[0], &c[1]);
        minX = std::min(minX, c[0]), maxX = std::max(maxX, c[0]);
        minY = std::min(minY, c[1]), maxY = std::max(maxY, c[1]);
    }
    double scaledRadius = radius;
    double unused = 0;
    cairo_user_to_device_distance(cr_, &scaledRadius, &unused);
    scaledRadius = std::abs(scaledRadius);
    const double grow = std::ceil(scaledRadius * 1.5) + 2;
    const int ox = static_cast<int>(std::floor(minX - grow)), oy = static_cast<int>(std::floor(minY - grow));
    const int w = static_cast<int>(std::ceil(maxX + grow)) - ox, h = static_cast<int>(std::ceil(maxY + grow)) - oy;
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return;

    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* mc = cairo_create(mask);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    m.x0 -= ox;
    m.y0 -= oy;
    cairo_set_matrix(mc, &m);
    addPath(mc, path);
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    cairo_fill(mc);
    cairo_destroy(mc);
    cairo_detail::blurSurface(mask, scaledRadius);

    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    setColor(cr_, color, appearance_);
    cairo_mask_surface(cr_, mask, ox + dx, oy + dy);
    cairo_restore(cr_);
    cairo_surface_destroy(mask);
}

void CairoCanvas::blurBackdrop(const Path& path, double radius) {
    // Copy the finished pixels under the shape, blur the copy and lay it back inside
    // the shape.
    addPath(cr_, path);
    double x0, y0, x1, y1;
    cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
    double corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (auto& c : corners) {
        cairo_user_to_device(cr_, &c[0], &c[1]);
        minX = std::min(minX, c[0]), maxX = std::max(maxX, c[0]);
        minY = std::min(minY, c[1]), maxY = std::max(maxY, c[1]);
    }
    double scaledRadius = radius, unused = 0;
    cairo_user_to_device_distance(cr_, &scaledRadius, &unused);
    scaledRadius = std::abs(scaledRadius);
    const int pad = static_cast<int>(std::ceil(scaledRadius * 1.5)) + 1;
    const int ox = std::max(0, static_cast<int>(std::floor(minX)) - pad);
    const int oy = std::max(0, static_cast<int>(std::floor(minY)) - pad);
    const int ex = std::min(pixelWidth(), static_cast<int>(std::ceil(maxX)) + pad);
    const int ey = std::min(pixelHeight(), static_cast<int>(std::ceil(maxY)) + pad);
    if (ex <= ox || ey <= oy) {
        cairo_new_path(cr_);
        return;
    }
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ex - ox, ey - oy);
    cairo_t* cc = cairo_create(copy);
    cairo_surface_flush(surface_);
    cairo_set_source_surface(cc, surface_, -ox, -oy);
    cairo_paint(cc);
    cairo_destroy(cc);
    cairo_detail::blurSurface(copy, scaledRadius);

    cairo_save(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);  // the shape added above
    cairo_identity_matrix(cr_);
    cairo_set_source_surface(cr_, copy, ox, oy);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(copy);
}

namespace {

// A Cairo surface over the image's pixels (read only; Cairo does not write a source).
cairo_surface_t* surfaceFor(const Image& image) {
    return cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.data())), CAIRO_FORMAT_ARGB32,
        image.pixelWidth(), image.pixelHeight(), image.stride());
}

}  // namespace

void CairoCanvas::drawImage(const Image& image, const Rect& rect) {
    if (image.isEmpty() || rect.width() <= 0 || rect.height() <= 0) return;
    cairo_surface_t* source = surfaceFor(image);
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr_);
    cairo_translate(cr_, rect.minX(), rect.minY());
    cairo_scale(cr_, rect.width() / image.pixelWidth(), rect.height() / image.pixelHeight());
    cairo_set_source_surface(cr_, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_paint(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(source);
}

void CairoCanvas::drawTiledImage(const Image& image, const Rect& rect) {
    if (image.isEmpty() || rect.width() <= 0 || rect.height() <= 0) return;
    cairo_surface_t* source = surfaceFor(image);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    // Tiles are textures (grain): pixels stay pixels, no smoothing across the seams.
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    // Pattern space is pixels; one tile spans the image's size in points.
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, image.pixelScale(), image.pixelScale());
    cairo_matrix_translate(&m, -rect.minX(), -rect.minY());
    cairo_pattern_set_matrix(pattern, &m);
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_set_source(cr_, pattern);
    cairo_fill(cr_);
    cairo_restore(cr_);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(source);
}

Image CairoCanvas::image() const {
    cairo_surface_flush(surface_);
    Image out(pixelWidth(), pixelHeight(), scale_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < out.pixelHeight(); ++y)
        std::memcpy(out.mutableData() + static_cast<std::size_t>(y) * out.pixelWidth(), data + y * stride,
                    static_cast<std::size_t>(out.pixelWidth()) * 4);
    return out;
}

int CairoCanvas::pixelWidth() const { return cairo_image_surface_get_width(surface_); }
int CairoCanvas::pixelHeight() const { return cairo_image_surface_get_height(surface_); }

Rgba CairoCanvas::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return {};
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface_) + x * 4);
    const double a = ((v >> 24) & 0xff) / 255.0;
    if (a == 0) return {};
    return Rgba{((v >> 16) & 0xff) / 255.0 / a, ((v >> 8) & 0xff) / 255.0 / a, (v & 0xff) / 255.0 / a, a};
}

Result<void> CairoCanvas::writePng(const std::filesystem::path& file) const {
    cairo_surface_flush(surface_);
    const cairo_status_t status = cairo_surface_write_to_png(surface_, file.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        return Error{"render", static_cast<int>(status),
                     std::string("无法写入图片：") + cairo_status_to_string(status)};
    return {};
}

}  // namespace sivo
