#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/BoxBlur.h"
#include "platform/graphics/WideLanes.h"

namespace sivo {
namespace {

// An image surface of random bytes (premultiplied where it has colour: no channel
// above its alpha), a stride wider than its row.
cairo_surface_t* noise(cairo_format_t format, int width, int height, unsigned seed) {
    cairo_surface_t* s = cairo_image_surface_create(format, width, height);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = data + std::ptrdiff_t(y) * stride;
        if (format == CAIRO_FORMAT_A8) {
            for (int x = 0; x < width; ++x) row[x] = static_cast<unsigned char>(random());
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const int a = static_cast<int>(random() % 256);
            row[4 * x + 3] = static_cast<unsigned char>(a);
            for (int c = 0; c < 3; ++c) row[4 * x + c] = static_cast<unsigned char>(random() % (a + 1));
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// The box blur as written down: three times a horizontal then a vertical box of
// half-width `box`, samples past the edges 0, each average rounded.
std::vector<int> referenceBlur(cairo_surface_t* s, int box) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const int channels = cairo_image_surface_get_format(s) == CAIRO_FORMAT_A8 ? 1 : 4;
    const unsigned char* data = cairo_image_surface_get_data(s);
    std::vector<int> v(std::size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int k = 0; k < w * channels; ++k)
            v[std::size_t(y) * w * channels + k] = data[std::ptrdiff_t(y) * stride + k];
    const int window = 2 * box + 1;
    auto at = [&](const std::vector<int>& from, int x, int y, int c) {
        return x < 0 || x >= w || y < 0 || y >= h ? 0 : from[(std::size_t(y) * w + x) * channels + c];
    };
    for (int pass = 0; pass < 3; ++pass)
        for (bool horizontal : {true, false}) {
            std::vector<int> out(v.size());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < channels; ++c) {
                        int sum = 0;
                        for (int d = -box; d <= box; ++d) sum += horizontal ? at(v, x + d, y, c) : at(v, x, y + d, c);
                        out[(std::size_t(y) * w + x) * channels + c] = (sum + window / 2) / window;
                    }
            v = std::move(out);
        }
    return v;
}

struct BlurCase {
    std::string name;
    cairo_format_t format;
    int width, height;
    double radius;
};

// Every road of the passes: both formats, rows that fill no whole vector and rows
// narrower than one, a window wider than the image, and one past 180 samples (where
// the averages come from the table rather than a multiply).
TEST(BoxBlur, EveryPassAveragesItsWindowAsThePlainSumDoes) {
    const std::vector<BlurCase> cases{
        {"mask", CAIRO_FORMAT_A8, 97, 41, 9},
        {"maskNarrow", CAIRO_FORMAT_A8, 5, 23, 4},
        {"colour", CAIRO_FORMAT_ARGB32, 45, 37, 7},
        {"colourOneColumn", CAIRO_FORMAT_ARGB32, 1, 19, 3},
        {"windowPastTheImage", CAIRO_FORMAT_ARGB32, 13, 11, 30},
        {"windowPast180", CAIRO_FORMAT_A8, 230, 200, 185},
        {"maskOfWholeTiles", CAIRO_FORMAT_A8, 64, 48, 6},
        {"maskOfTilesAndEdges", CAIRO_FORMAT_A8, 131, 70, 14},
    };
    // Both ways where the processor has AVX2 (a mask's rows then run turned over).
    unsigned seed = 1;
    for (const bool wide : {false, true})
        for (const BlurCase& c : cases) {
            SCOPED_TRACE(c.name + (wide ? ", wide" : ", narrow"));
            allowWideLanes(wide);
            cairo_surface_t* s = noise(c.format, c.width, c.height, seed++);
            const std::vector<int> expected = referenceBlur(s, cairo_detail::blurBox(c.radius));
            cairo_detail::blurSurface(s, c.radius);
            cairo_surface_flush(s);
            const int channels = c.format == CAIRO_FORMAT_A8 ? 1 : 4;
            const int stride = cairo_image_surface_get_stride(s);
            const unsigned char* data = cairo_image_surface_get_data(s);
            int wrong = 0;
            for (int y = 0; y < c.height; ++y)
                for (int k = 0; k < c.width * channels; ++k)
                    wrong += data[std::ptrdiff_t(y) * stride + k] != expected[std::size_t(y) * c.width * channels + k];
            EXPECT_EQ(wrong, 0);
            cairo_surface_destroy(s);
        }
    allowWideLanes(true);
}

// A region shrunk for a frosted backdrop: halved by our own loop where the processor
// has AVX2, every byte as the copy halved by pixman's bilinear sampling, whatever
// the region's corner, its odd or even sides and the number of halvings.
TEST(BoxBlur, ARegionHalvedInWideLanesIsPixmansHalving) {
    allowWideLanes(true);
    if (!wideLanes()) GTEST_SKIP() << "no AVX2 here";
    cairo_surface_t* source = noise(CAIRO_FORMAT_ARGB32, 90, 70, 21);
    struct Case {
        int x, y, width, height, f;
    };
    for (const Case c : {Case{0, 0, 90, 70, 2}, Case{3, 5, 41, 29, 2}, Case{7, 2, 80, 67, 4}, Case{1, 1, 9, 3, 4},
                         Case{0, 3, 89, 61, 8}, Case{5, 5, 1, 1, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height << " /" << c.f);
        allowWideLanes(false);
        cairo_surface_t* narrow = cairo_detail::shrunkSurface(source, c.x, c.y, c.width, c.height, c.f);
        allowWideLanes(true);
        cairo_surface_t* wide = cairo_detail::shrunkSurface(source, c.x, c.y, c.width, c.height, c.f);
        const int w = cairo_image_surface_get_width(narrow), h = cairo_image_surface_get_height(narrow);
        ASSERT_EQ(cairo_image_surface_get_width(wide), w);
        ASSERT_EQ(cairo_image_surface_get_height(wide), h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            wrong +=
                std::memcmp(
                    cairo_image_surface_get_data(narrow) + std::ptrdiff_t(y) * cairo_image_surface_get_stride(narrow),
                    cairo_image_surface_get_data(wide) + std::ptrdiff_t(y) * cairo_image_surface_get_stride(wide),
                    std::size_t(w) * 4) != 0;
        EXPECT_EQ(wrong, 0) << "rows";
        cairo_surface_destroy(narrow);
        cairo_surface_destroy(wide);
    }
    cairo_surface_destroy(source);
}

// At 2× a mask stretches on its own fixed taps (rounded in 16ths): within a level
// of pixman's bilinear stretch of the same mask, whatever the sizes.
TEST(BoxBlur, AMaskStretchedTwiceLandsWithinALevelOfPixmansStretch) {
    unsigned seed = 11;
    for (auto [sw, sh] : {std::pair{37, 29}, std::pair{1, 7}, std::pair{64, 3}}) {
        SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh));
        cairo_surface_t* mask = noise(CAIRO_FORMAT_A8, sw, sh, seed++);
        for (auto [width, height] : {std::pair{2 * sw, 2 * sh}, std::pair{2 * sw - 1, 2 * sh - 1}}) {
            cairo_surface_t* ours = cairo_detail::stretchedMask(mask, 2, width, height);
            cairo_surface_t* pixman = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
            cairo_t* cr = cairo_create(pixman);
            cairo_scale(cr, 2, 2);
            cairo_set_source_surface(cr, mask, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(pixman);
            cairo_surface_flush(ours);
            int worst = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    worst = std::max(
                        worst,
                        std::abs(cairo_image_surface_get_data(ours)[y * cairo_image_surface_get_stride(ours) + x] -
                                 cairo_image_surface_get_data(pixman)[y * cairo_image_surface_get_stride(pixman) + x]));
            EXPECT_LE(worst, 1) << width << "x" << height;
            cairo_surface_destroy(ours);
            cairo_surface_destroy(pixman);
        }
        cairo_surface_destroy(mask);
    }
}

}  // namespace
}  // namespace sivo
