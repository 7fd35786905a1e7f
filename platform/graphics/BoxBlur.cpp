#include "platform/graphics/BoxBlur.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/graphics/WideLanes.h"

namespace sivo {

namespace {

// The rounded average of every possible sum of a window, so no pixel pays for a
// division.
std::vector<unsigned char> averagesOf(int window) {
    std::vector<unsigned char> averages(static_cast<std::size_t>(255 * window + 1));
    for (std::size_t sum = 0; sum < averages.size(); ++sum)
        averages[sum] = static_cast<unsigned char>(std::min<std::size_t>((sum + window / 2) / window, 255));
    return averages;
}

// Vectorised where the build's level would not: the blurs of shadows and frosted
// backdrops are most of a moving card's frame. (GCC's attribute; Clang has none.)
// Loops that vectorise across a row are also built for AVX2, picked at load time
// where the processor has it: twice the lanes, the same integer arithmetic.
#if defined(__GNUC__) && !defined(__clang__)
#define SIVO_VECTORISED __attribute__((optimize("O3")))
#if defined(__x86_64__)
#define SIVO_WIDE __attribute__((target_clones("avx2", "default"), optimize("O3")))
#else
#define SIVO_WIDE SIVO_VECTORISED
#endif
#else
#define SIVO_VECTORISED
#define SIVO_WIDE
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// A row's four channels as one vector of running sums (instructions every machine
// with AVX2 has), each average a multiply and a shift as the vertical pass takes it
// (exact below 181 samples a window) where four table lookups a pixel held it up.
__attribute__((target("avx2"), always_inline)) inline __m128i pixelAt(const unsigned char* in, int i) {
    int p;
    std::memcpy(&p, in + i * 4, 4);
    return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(p));
}

__attribute__((target("avx2"))) void fourSums(const unsigned char* in, unsigned char* row, int width, int window) {
    const __m128i half = _mm_set1_epi32(window / 2);
    const __m128i scale = _mm_set1_epi32(static_cast<int>(((1u << 23) + window - 1) / window));
    __m128i sums = _mm_setzero_si128();
    for (int i = 0; i < window; ++i) sums = _mm_add_epi32(sums, pixelAt(in, i));
    for (int i = 0; i < width; ++i) {
        const __m128i average = _mm_srli_epi32(_mm_mullo_epi32(_mm_add_epi32(sums, half), scale), 23);
        const __m128i words = _mm_packus_epi32(average, average);
        const int out = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(row + i * 4, &out, 4);
        sums = _mm_sub_epi32(_mm_add_epi32(sums, pixelAt(in, i + window)), pixelAt(in, i));
    }
}

// A 16 × 16 tile of bytes turned over its diagonal: pairs of rows interleaved by
// bytes, then by 2, 4 and 8 bytes, and each register holds a column.
__attribute__((target("avx2"))) void transposeTile(const unsigned char* src, int ss, unsigned char* dst, int ds) {
    __m128i r[16], t[16];
    for (int k = 0; k < 16; ++k) r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + std::ptrdiff_t(k) * ss));
    for (int k = 0; k < 8; ++k) {
        t[2 * k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
        t[2 * k + 1] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
    }
    for (int m = 0; m < 4; ++m)
        for (int h = 0; h < 2; ++h) {
            r[4 * m + 2 * h] = _mm_unpacklo_epi16(t[4 * m + h], t[4 * m + 2 + h]);
            r[4 * m + 2 * h + 1] = _mm_unpackhi_epi16(t[4 * m + h], t[4 * m + 2 + h]);
        }
    for (int n = 0; n < 2; ++n)
        for (int j = 0; j < 4; ++j) {
            t[8 * n + 2 * j] = _mm_unpacklo_epi32(r[8 * n + j], r[8 * n + 4 + j]);
            t[8 * n + 2 * j + 1] = _mm_unpackhi_epi32(r[8 * n + j], r[8 * n + 4 + j]);
        }
    for (int q = 0; q < 8; ++q) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + std::ptrdiff_t(2 * q) * ds),
                         _mm_unpacklo_epi64(t[q], t[8 + q]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + std::ptrdiff_t(2 * q + 1) * ds),
                         _mm_unpackhi_epi64(t[q], t[8 + q]));
    }
}
#else
void fourSums(const unsigned char*, unsigned char*, int, int) {}
void transposeTile(const unsigned char*, int, unsigned char*, int) {}
#endif

// `width` × `height` bytes turned over the diagonal: dst[x][y] = src[y][x].
void transposed(const unsigned char* src, int ss, unsigned char* dst, int ds, int width, int height) {
    int y = 0;
    for (; y + 16 <= height; y += 16) {
        int x = 0;
        for (; x + 16 <= width; x += 16)
            transposeTile(src + std::ptrdiff_t(y) * ss + x, ss, dst + std::ptrdiff_t(x) * ds + y, ds);
        for (; x < width; ++x)
            for (int k = y; k < y + 16; ++k) dst[std::ptrdiff_t(x) * ds + k] = src[std::ptrdiff_t(k) * ss + x];
    }
    for (; y < height; ++y)
        for (int x = 0; x < width; ++x) dst[std::ptrdiff_t(x) * ds + y] = src[std::ptrdiff_t(y) * ss + x];
}

// One horizontal or vertical box pass over `channels` interleaved bytes; samples
// outside the image count as 0. Both directions walk memory row by row: the
// vertical pass keeps one running sum per column and reads a copy of the rows, so
// it never strides down a column.
SIVO_VECTORISED void horizontalPass(unsigned char* data, int width, int height, int stride, int channels, int radius,
                                    const std::vector<unsigned char>& averages) {
    const int window = 2 * radius + 1;
    auto average = [&averages](int sum) { return averages[static_cast<std::size_t>(std::max(sum, 0))]; };
    // The line with `radius` zero samples on each side.
    std::vector<unsigned char> line(static_cast<std::size_t>(width + 2 * radius + 1) * channels, 0);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        std::copy(row, row + static_cast<std::ptrdiff_t>(width) * channels,
                  line.begin() + static_cast<std::ptrdiff_t>(radius) * channels);
        if (channels == 4 && window < 181 && wideLanes()) {
            fourSums(line.data(), row, width, window);
            continue;
        }
        if (channels == 4) {
            // The four channels side by side: four independent running sums.
            const unsigned char* in = line.data();  // sample i lies at in[(i + radius) * 4]
            int s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            for (int i = 0; i < window; ++i)
                s0 += in[i * 4], s1 += in[i * 4 + 1], s2 += in[i * 4 + 2], s3 += in[i * 4 + 3];
            for (int i = 0; i < width; ++i) {
                unsigned char* out = row + i * 4;
                out[0] = average(s0), out[1] = average(s1), out[2] = average(s2), out[3] = average(s3);
                const unsigned char* enter = in + (i + window) * 4;
                const unsigned char* leave = in + i * 4;
                s0 += enter[0] - leave[0], s1 += enter[1] - leave[1];
                s2 += enter[2] - leave[2], s3 += enter[3] - leave[3];
            }
            continue;
        }
        if (channels == 1) {
            const unsigned char* in = line.data();  // sample i lies at in[i + radius]
            int sum = 0;
            for (int i = 0; i < window; ++i) sum += in[i];
            for (int i = 0; i < width; ++i) {
                row[i] = average(sum);
                sum += in[i + window] - in[i];
            }
            continue;
        }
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
}

// One running sum per byte of a row: the loops run across rows, AVX2 where it can.
SIVO_WIDE void verticalPass(unsigned char* data, int width, int height, int stride, int channels, int radius,
                            const std::vector<unsigned char>& averages) {
    const int window = 2 * radius + 1;
    auto average = [&averages](int sum) { return averages[static_cast<std::size_t>(std::max(sum, 0))]; };
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    std::vector<unsigned char> copy(rowBytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        std::copy(data + static_cast<std::ptrdiff_t>(y) * stride,
                  data + static_cast<std::ptrdiff_t>(y) * stride + rowBytes,
                  copy.begin() + static_cast<std::ptrdiff_t>(rowBytes) * y);
    auto source = [&](int y) { return copy.data() + rowBytes * static_cast<std::size_t>(y); };
    std::vector<std::uint32_t> sums(rowBytes, 0);
    for (int y = 0; y <= std::min(radius, height - 1); ++y) {
        const unsigned char* r = source(y);
        for (std::size_t k = 0; k < rowBytes; ++k) sums[k] += r[k];
    }
    // The table's rounded average as a multiply and a shift, which vectorise: exact
    // for every sum of a window narrower than 181 samples.
    const std::uint32_t half = static_cast<std::uint32_t>(window / 2);
    const std::uint32_t scale = ((1u << 23) + window - 1) / window;
    for (int y = 0; y < height; ++y) {
        unsigned char* out = data + static_cast<std::ptrdiff_t>(y) * stride;
        if (window < 181)
            for (std::size_t k = 0; k < rowBytes; ++k)
                out[k] = static_cast<unsigned char>(((sums[k] + half) * scale) >> 23);
        else
            for (std::size_t k = 0; k < rowBytes; ++k) out[k] = average(static_cast<int>(sums[k]));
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

void boxPass(unsigned char* data, int width, int height, int stride, int channels, int radius, bool horizontal,
             const std::vector<unsigned char>& averages) {
    if (horizontal && channels == 1 && 2 * radius + 1 < 181 && wideLanes()) {
        // A mask's one running sum a row waits on itself pixel after pixel: turned
        // over, the rows are columns and the vertical pass runs them side by side.
        thread_local std::vector<unsigned char> turned;
        turned.resize(static_cast<std::size_t>(width) * height);
        transposed(data, stride, turned.data(), height, width, height);
        verticalPass(turned.data(), height, width, height, 1, radius, averages);
        transposed(turned.data(), height, data, stride, height, width);
        return;
    }
    if (horizontal)
        horizontalPass(data, width, height, stride, channels, radius, averages);
    else
        verticalPass(data, width, height, stride, channels, radius, averages);
}

// stretchedMask at 2×, the taps fixed: each output pixel is a quarter of one source
// pixel and three quarters of its nearest, on both axes (in 16ths, rounded).
SIVO_WIDE void stretchedTwice(const unsigned char* src, int sw, int sh, int ss, unsigned char* dst, int width,
                              int height, int ds) {
    const std::size_t n = static_cast<std::size_t>(sw);
    // A source row mixed across, its even and odd outputs apart: s[k-1] + 3 s[k] and
    // 3 s[k] + s[k+1], with zeros past the ends.
    std::vector<std::uint16_t> padded(n + 2, 0);
    auto across = [&](int row, std::uint16_t* even, std::uint16_t* odd) {
        if (row < 0 || row >= sh) {
            std::fill(even, even + n, 0);
            std::fill(odd, odd + n, 0);
            return;
        }
        const unsigned char* r = src + static_cast<std::ptrdiff_t>(row) * ss;
        for (std::size_t k = 0; k < n; ++k) padded[k + 1] = r[k];
        for (std::size_t k = 0; k < n; ++k) {
            even[k] = static_cast<std::uint16_t>(padded[k] + 3 * padded[k + 1]);
            odd[k] = static_cast<std::uint16_t>(3 * padded[k + 1] + padded[k + 2]);
        }
    };
    // Three source rows' mixes in turn: above, this and below.
    std::vector<std::uint16_t> mixes(6 * n);
    std::uint16_t* rows[3][2];
    for (int i = 0; i < 3; ++i) rows[i][0] = mixes.data() + 2 * i * n, rows[i][1] = rows[i][0] + n;
    across(-1, rows[0][0], rows[0][1]);
    across(0, rows[1][0], rows[1][1]);
    across(1, rows[2][0], rows[2][1]);
    std::vector<std::uint16_t> even(n), odd(n);
    for (int k = 0; 2 * k < height; ++k) {
        for (int half = 0; half < 2 && 2 * k + half < height; ++half) {
            // Row 2k leans on the row above, row 2k + 1 on the one below.
            const std::uint16_t* const* near = rows[half ? 2 : 0];
            const std::uint16_t* const* self = rows[1];
            for (std::size_t i = 0; i < n; ++i) {
                even[i] = static_cast<std::uint16_t>((near[0][i] + 3 * self[0][i] + 8) >> 4);
                odd[i] = static_cast<std::uint16_t>((near[1][i] + 3 * self[1][i] + 8) >> 4);
            }
            unsigned char* o = dst + static_cast<std::ptrdiff_t>(2 * k + half) * ds;
            const std::size_t pairs = static_cast<std::size_t>(width / 2);
            for (std::size_t i = 0; i < pairs; ++i) {
                o[2 * i] = static_cast<unsigned char>(even[i]);
                o[2 * i + 1] = static_cast<unsigned char>(odd[i]);
            }
            if (width % 2) o[width - 1] = static_cast<unsigned char>(even[pairs]);
        }
        std::uint16_t* first[2] = {rows[0][0], rows[0][1]};
        rows[0][0] = rows[1][0], rows[0][1] = rows[1][1];
        rows[1][0] = rows[2][0], rows[1][1] = rows[2][1];
        rows[2][0] = first[0], rows[2][1] = first[1];
        across(k + 2, rows[2][0], rows[2][1]);
    }
}

}  // namespace

int cairo_detail::wholeScale(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return std::max(1, static_cast<int>(std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx)) + 0.01));
}

int cairo_detail::blurBox(double radius) {
    if (radius <= 0) return 0;
    // Three box passes of this half-width approximate a Gaussian of sigma radius / 2.
    const double sigma = radius / 2;
    return std::max(1, static_cast<int>(std::lround(std::sqrt(sigma * sigma + 1) - 0.5)));
}

void cairo_detail::blurSurface(cairo_surface_t* surface, double radius) {
    if (radius <= 0) return;
    cairo_surface_flush(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    const int channels = format == CAIRO_FORMAT_A8 ? 1 : 4;
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int box = blurBox(radius);
    const std::vector<unsigned char> averages = averagesOf(2 * box + 1);
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(data, w, h, stride, channels, box, true, averages);
        boxPass(data, w, h, stride, channels, box, false, averages);
    }
    cairo_surface_mark_dirty(surface);
}

void cairo_detail::blurSurfaceCoarse(cairo_surface_t* surface, double radius) {
    // A wide blur loses nothing worth keeping at a quarter (or half) of the
    // resolution: average blocks down, blur there, and stretch the result back.
    const int f = radius >= 12 ? 4 : radius >= 3 ? 2 : 1;
    if (f == 1 || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        blurSurface(surface, radius);
        return;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int sw = (w + f - 1) / f, sh = (h + f - 1) / f;
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    unsigned char* sd = cairo_image_surface_get_data(small);
    const int sstride = cairo_image_surface_get_stride(small);
    for (int sy = 0; sy < sh; ++sy) {
        const int y0 = sy * f, y1 = std::min(h, y0 + f);
        for (int sx = 0; sx < sw; ++sx) {
            const int x0 = sx * f, x1 = std::min(w, x0 + f);
            int sum[4] = {0, 0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                const unsigned char* p = data + static_cast<std::ptrdiff_t>(y) * stride + x0 * 4;
                for (int x = x0; x < x1; ++x, p += 4) sum[0] += p[0], sum[1] += p[1], sum[2] += p[2], sum[3] += p[3];
            }
            const int n = (y1 - y0) * (x1 - x0);
            // Sums of at most 16 bytes: multiply by the reciprocal instead of dividing.
            const int inverse = (65536 + n - 1) / n;
            unsigned char* q = sd + static_cast<std::ptrdiff_t>(sy) * sstride + sx * 4;
            for (int c = 0; c < 4; ++c)
                q[c] = static_cast<unsigned char>(std::min(255, ((sum[c] + n / 2) * inverse) >> 16));
        }
    }
    cairo_surface_mark_dirty(small);
    blurSurface(small, radius / f);
    cairo_surface_flush(small);
    // Bilinear back up, the block centres as the sample points: each output row
    // mixes two small rows once, then each pixel two neighbours of that mix.
    std::vector<int> column(static_cast<std::size_t>(w)), weight(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
        const double fx = std::clamp((x + 0.5) / f - 0.5, 0.0, static_cast<double>(sw - 1));
        column[static_cast<std::size_t>(x)] = static_cast<int>(fx);
        weight[static_cast<std::size_t>(x)] = static_cast<int>((fx - static_cast<int>(fx)) * 256);
    }
    std::vector<int> mixed(static_cast<std::size_t>(sw + 1) * 4);
    for (int y = 0; y < h; ++y) {
        const double fy = std::clamp((y + 0.5) / f - 0.5, 0.0, static_cast<double>(sh - 1));
        const int ya = static_cast<int>(fy), yb = std::min(ya + 1, sh - 1);
        const int ty = static_cast<int>((fy - ya) * 256);
        const unsigned char* ra = sd + static_cast<std::ptrdiff_t>(ya) * sstride;
        const unsigned char* rb = sd + static_cast<std::ptrdiff_t>(yb) * sstride;
        for (int k = 0; k < sw * 4; ++k) mixed[static_cast<std::size_t>(k)] = ra[k] * (256 - ty) + rb[k] * ty;
        for (int c = 0; c < 4; ++c)
            mixed[static_cast<std::size_t>(sw * 4 + c)] = mixed[static_cast<std::size_t>((sw - 1) * 4 + c)];
        unsigned char* out = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            const int* p = mixed.data() + column[static_cast<std::size_t>(x)] * 4;
            const int tx = weight[static_cast<std::size_t>(x)];
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = static_cast<unsigned char>((p[c] * (256 - tx) + p[c + 4] * tx + 32768) >> 16);
        }
    }
    cairo_surface_destroy(small);
    cairo_surface_mark_dirty(surface);
}

namespace {

// An ARGB32 surface that lives only until the next one made from the same `slot`:
// the copies a shrink halves and drops. Their memory is kept, as a fresh copy under
// each moving card costs its frame more in zeroed pages than in copying; a very
// large one is made afresh.
cairo_surface_t* passingSurface(int slot, int width, int height) {
    thread_local std::vector<std::uint32_t> kept[2];
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    const std::size_t words = static_cast<std::size_t>(stride / 4) * static_cast<std::size_t>(std::max(height, 0));
    if (stride <= 0 || words == 0 || words > (std::size_t(1) << 21))
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    std::vector<std::uint32_t>& memory = kept[slot];
    if (memory.size() < words) memory.resize(words);
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(memory.data()), CAIRO_FORMAT_ARGB32,
                                               width, height, stride);
}

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__)
// Four pixels of a row and the four under them, summed channel by channel in 16 bits.
__attribute__((target("avx2"), always_inline)) inline __m256i blockSums(const unsigned char* top,
                                                                        const unsigned char* bottom) {
    return _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top))),
                            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom))));
}

// halvedRow two pixels at a time from four; returns the output pixels done.
__attribute__((target("avx2"))) int halvedRowWide(const unsigned char* top, const unsigned char* bottom, int width,
                                                  unsigned char* out) {
    int i = 0;
    for (; 2 * i + 4 <= width; i += 2) {
        const __m256i sums = blockSums(top + 8 * i, bottom + 8 * i);
        // Each pixel's neighbour to its right added: the even pixels hold the blocks.
        const __m256i blocks = _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_srli_si256(sums, 8)), 2);
        const __m256i packed = _mm256_packus_epi16(blocks, blocks);
        const std::uint32_t first = static_cast<std::uint32_t>(_mm256_extract_epi32(packed, 0));
        const std::uint32_t second = static_cast<std::uint32_t>(_mm256_extract_epi32(packed, 4));
        std::memcpy(out + 4 * i, &first, 4);
        std::memcpy(out + 4 * i + 4, &second, 4);
    }
    return i;
}
#else
int halvedRowWide(const unsigned char*, const unsigned char*, int, unsigned char*) { return 0; }
#endif

// One row of a halving: each output pixel the floor of the mean of a block of four
// (what pixman's bilinear sample halfway between them gives), past the `width`
// pixels (and under a missing `bottom` row) 0.
void halvedRow(const unsigned char* top, const unsigned char* bottom, int width, unsigned char* out) {
    const int count = (width + 1) / 2;
    int i = bottom ? halvedRowWide(top, bottom, width, out) : 0;
    for (; i < count; ++i)
        for (int c = 0; c < 4; ++c) {
            auto at = [&](const unsigned char* row, int x) { return row && x < width ? row[4 * x + c] : 0; };
            out[4 * i + c] = static_cast<unsigned char>(
                (at(top, 2 * i) + at(top, 2 * i + 1) + at(bottom, 2 * i) + at(bottom, 2 * i + 1)) / 4);
        }
}

// `width` × `height` ARGB32 pixels at `src` halved into `half`.
void halvedInto(const unsigned char* src, int stride, int width, int height, cairo_surface_t* half) {
    unsigned char* out = cairo_image_surface_get_data(half);
    const int outStride = cairo_image_surface_get_stride(half);
    for (int j = 0; 2 * j < height; ++j) {
        const unsigned char* top = src + std::ptrdiff_t(2 * j) * stride;
        halvedRow(top, 2 * j + 1 < height ? top + stride : nullptr, width, out + std::ptrdiff_t(j) * outStride);
    }
    cairo_surface_mark_dirty(half);
}

cairo_surface_t* cairo_detail::shrunkSurface(cairo_surface_t* surface, int x, int y, int width, int height, int f) {
    cairo_surface_flush(surface);
    if (f >= 2 && wideLanes() && cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 && x >= 0 && y >= 0 &&
        x + width <= cairo_image_surface_get_width(surface) && y + height <= cairo_image_surface_get_height(surface)) {
        // Halved straight from the region, then again as often as it takes: the same
        // bytes as the copy and pixman's halves below, without the copy.
        int passes = 0;
        for (int done = 1; done < f; done *= 2) ++passes;
        const unsigned char* from = cairo_image_surface_get_data(surface) +
                                    std::ptrdiff_t(y) * cairo_image_surface_get_stride(surface) + std::ptrdiff_t(x) * 4;
        int fromStride = cairo_image_surface_get_stride(surface), w = width, h = height;
        cairo_surface_t* small = nullptr;
        for (int pass = 1; pass <= passes; ++pass) {
            cairo_surface_t* half = pass < passes
                                        ? passingSurface(pass % 2, (w + 1) / 2, (h + 1) / 2)
                                        : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (w + 1) / 2, (h + 1) / 2);
            halvedInto(from, fromStride, w, h, half);
            if (small) cairo_surface_destroy(small);
            small = half;
            from = cairo_image_surface_get_data(small);
            fromStride = cairo_image_surface_get_stride(small);
            w = cairo_image_surface_get_width(small), h = cairo_image_surface_get_height(small);
        }
        return small;
    }
    // Every surface but the one returned is a passing one, each written whole (the
    // copy by SOURCE over all its pixels, each half over all of its own).
    int passes = 0;
    for (int done = 1; done < f; done *= 2) ++passes;
    auto made = [passes](int pass, int w, int h) {
        return pass < passes ? passingSurface(pass % 2, w, h) : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    };
    cairo_surface_t* small = made(0, width, height);
    cairo_t* cr = cairo_create(small);
    cairo_set_source_surface(cr, surface, -x, -y);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Halved as often as it takes: a bilinear half is the average of each block of
    // four, and pixman's fast road, where a shrink past a half runs a convolution.
    for (int pass = 1; pass <= passes; ++pass) {
        const int w = cairo_image_surface_get_width(small), h = cairo_image_surface_get_height(small);
        cairo_surface_t* half = made(pass, (w + 1) / 2, (h + 1) / 2);
        cr = cairo_create(half);
        cairo_scale(cr, 0.5, 0.5);
        cairo_set_source_surface(cr, small, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(small);
        small = half;
    }
    cairo_surface_flush(small);
    return small;
}

namespace {

// Where output pixel `k` of a stretch by `f` (2 or 4) samples along one axis of
// `size` source pixels, as pixman finds it: the centre's position in 16.16, the
// pixel at or before it and the next (both held to the edge, as PAD does), and the
// next one's weight. Exact, as 1/2 and 1/4 are in 16.16. Pixman weighs in 128ths;
// here the weights are whole steps of 2f (what they always are for these f), so
// both axes' products fit 16 bits and lose nothing: 128ths on both axes truncated
// by 14 bits is (2f)ths truncated by 2·log2(2f).
struct StretchTap {
    int near, far, weights;  // weights: the far pixel's in the high half, the near's in the low
};

StretchTap stretchTap(int k, int f, int size) {
    const std::int64_t at = (2 * std::int64_t(k) + 1) * 65536 / (2 * f) - 32768;
    const int base = static_cast<int>(at >> 16), far = static_cast<int>((at >> 9) & 0x7f) / (64 / f);
    return {std::clamp(base, 0, size - 1), std::clamp(base + 1, 0, size - 1), (far << 16) | (2 * f - far)};
}

#if defined(__x86_64__) && defined(__GNUC__)
// `count` bytes of two source rows mixed down into `mid`: `up` times the top's and
// `steps` - `up` the bottom's.
__attribute__((target("avx2"))) void mixedDownWide(const unsigned char* top, const unsigned char* bottom, int count,
                                                   int up, int steps, std::int16_t* mid) {
    const __m256i upper = _mm256_set1_epi16(static_cast<short>(up));
    const __m256i lower = _mm256_set1_epi16(static_cast<short>(steps - up));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i t = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + i),
                            _mm256_add_epi16(_mm256_mullo_epi16(t, upper), _mm256_mullo_epi16(b, lower)));
    }
    for (; i < count; ++i) mid[i] = static_cast<std::int16_t>(top[i] * up + bottom[i] * (steps - up));
}

// One output pixel from its row mixed down: its tap's two columns mixed across,
// the weights' steps on both axes shifted away.
__attribute__((target("avx2"))) inline void mixedAcrossOne(const std::int16_t* mid, const StretchTap& t, int shift,
                                                           unsigned char* out) {
    const __m128i near = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mid + 4 * t.near));
    const __m128i far = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mid + 4 * t.far));
    const __m128i sums = _mm_srl_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(near, far), _mm_set1_epi32(t.weights)),
                                       _mm_cvtsi32_si128(shift));
    const __m128i words = _mm_packs_epi32(sums, sums);
    const std::uint32_t pixel = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    std::memcpy(out, &pixel, 4);
}

// `wx` of each channel of `x` and `wy` of `y`'s.
__attribute__((target("avx2"), always_inline)) inline __m256i mix(__m256i x, int wx, __m256i y, int wy) {
    return _mm256_add_epi16(_mm256_mullo_epi16(x, _mm256_set1_epi16(static_cast<short>(wx))),
                            _mm256_mullo_epi16(y, _mm256_set1_epi16(static_cast<short>(wy))));
}

// The source columns m - 1, m and m + 1 of four m at a time mixed into the 2f
// output pixels each spans, away from the edges: the taps of output f·m + r are
// fixed, (1, 3) and (3, 1) of the columns either side at 2×; (3, 5), (1, 7), (7, 1)
// and (5, 3) at 4×. `mid` points at column m - 1; 4f pixels out.
__attribute__((target("avx2"))) inline void mixedAcrossFour(const std::int16_t* mid, int f, unsigned char* out) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mid));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mid + 4));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mid + 8));
    if (f == 2) {
        const __m256i even = _mm256_srli_epi16(mix(a, 1, b, 3), 4), odd = _mm256_srli_epi16(mix(b, 3, c, 1), 4);
        // Per lane: pixels (m, m + 1) of even and odd, paired into output order.
        const __m256i pixels = _mm256_packus_epi16(_mm256_unpacklo_epi64(even, odd), _mm256_unpackhi_epi64(even, odd));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
        return;
    }
    const __m256i r0 = _mm256_srli_epi16(mix(a, 3, b, 5), 6), r1 = _mm256_srli_epi16(mix(a, 1, b, 7), 6);
    const __m256i r2 = _mm256_srli_epi16(mix(b, 7, c, 1), 6), r3 = _mm256_srli_epi16(mix(b, 5, c, 3), 6);
    // Lane by lane: columns m and m + 2 in `low`, m + 1 and m + 3 in `high`.
    const __m256i low = _mm256_packus_epi16(_mm256_unpacklo_epi64(r0, r1), _mm256_unpacklo_epi64(r2, r3));
    const __m256i high = _mm256_packus_epi16(_mm256_unpackhi_epi64(r0, r1), _mm256_unpackhi_epi64(r2, r3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(low, high, 0x31));
}

// One output row (`width` pixels from output column `x`) from its row mixed down
// (from source column `first`): four source columns' outputs at a time where the
// taps are fixed, one pixel at a time at the edges.
__attribute__((target("avx2"))) void mixedAcrossWide(const std::int16_t* mid, const StretchTap* columns, int f, int x,
                                                     int width, int first, int sw, unsigned char* out) {
    const int shift = f == 2 ? 4 : 6;
    // The first whole group of f outputs whose columns on both sides are inside.
    int m = std::max(1, (x + f - 1) / f);
    int i = 0;
    for (; i < width && i < f * m - x; ++i) mixedAcrossOne(mid, columns[i], shift, out + 4 * i);
    for (; m + 3 <= sw - 2 && f * (m + 4) <= x + width; m += 4, i += 4 * f)
        mixedAcrossFour(mid + 4 * (m - 1 - first), f, out + 4 * i);
    for (; i < width; ++i) mixedAcrossOne(mid, columns[i], shift, out + 4 * i);
}

// stretchedWindow by our own loops where the lanes are wide: pixman's samples, the
// same bytes, each output row from one mixing down of the source columns it needs.
// Null where it does not apply.
cairo_surface_t* stretchedWindowWide(cairo_surface_t* surface, int f, int x, int y, int width, int height) {
    const int sw = cairo_image_surface_get_width(surface), sh = cairo_image_surface_get_height(surface);
    if (!wideLanes() || (f != 2 && f != 4) || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 || x < 0 ||
        y < 0 || width <= 0 || height <= 0 || sw <= 0 || sh <= 0)
        return nullptr;
    cairo_surface_flush(surface);
    const unsigned char* src = cairo_image_surface_get_data(surface);
    const int ss = cairo_image_surface_get_stride(surface);
    thread_local std::vector<StretchTap> columns;
    thread_local std::vector<std::int16_t> mid;
    columns.resize(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) columns[static_cast<std::size_t>(i)] = stretchTap(x + i, f, sw);
    // The source columns the window reaches, mixed down from the first of them.
    const int first = columns.front().near, last = columns.back().far;
    for (StretchTap& t : columns) t.near -= first, t.far -= first;
    const int count = 4 * (last - first + 1);
    mid.resize(static_cast<std::size_t>(count));
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    unsigned char* dst = cairo_image_surface_get_data(out);
    const int ds = cairo_image_surface_get_stride(out);
    for (int j = 0; j < height; ++j) {
        const StretchTap row = stretchTap(y + j, f, sh);
        const unsigned char* top = src + std::ptrdiff_t(row.near) * ss + 4 * first;
        const unsigned char* bottom = src + std::ptrdiff_t(row.far) * ss + 4 * first;
        mixedDownWide(top, bottom, count, row.weights & 0xffff, 2 * f, mid.data());
        mixedAcrossWide(mid.data(), columns.data(), f, x, width, first, sw, dst + std::ptrdiff_t(j) * ds);
    }
    cairo_surface_mark_dirty(out);
    return out;
}
#else
cairo_surface_t* stretchedWindowWide(cairo_surface_t*, int, int, int, int, int) { return nullptr; }
#endif

// `surface` stretched `f` times with bilinear sampling, moved by (`shiftX`, `shiftY`)
// device pixels, into a new `width` × `height` surface. A plain copy of the scaled
// source (no mask, no clip) has pixman's fast road.
cairo_surface_t* stretchedInto(cairo_surface_t* surface, int f, double shiftX, double shiftY, bool pad, int width,
                               int height) {
    cairo_surface_flush(surface);
    cairo_surface_t* out = cairo_image_surface_create(cairo_image_surface_get_format(surface), width, height);
    cairo_t* cr = cairo_create(out);
    cairo_translate(cr, shiftX, shiftY);
    cairo_scale(cr, f, f);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    if (pad) cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(out);
    return out;
}

}  // namespace

cairo_surface_t* cairo_detail::stretchedSurface(cairo_surface_t* surface, int f, double shiftX, double shiftY,
                                                bool pad) {
    const int w = cairo_image_surface_get_width(surface) * f + 1, h = cairo_image_surface_get_height(surface) * f + 1;
    return stretchedInto(surface, f, shiftX, shiftY, pad, w, h);
}

cairo_surface_t* cairo_detail::stretchedWindow(cairo_surface_t* surface, int f, int x, int y, int width, int height) {
    // Whole pixels and a power of two: the samples land where the whole stretch's do.
    if (cairo_surface_t* wide = stretchedWindowWide(surface, f, x, y, width, height)) return wide;
    return stretchedInto(surface, f, -x, -y, true, width, height);
}

cairo_surface_t* cairo_detail::stretchedMask(cairo_surface_t* mask, int f, int width, int height) {
    cairo_surface_flush(mask);
    const int sw = cairo_image_surface_get_width(mask), sh = cairo_image_surface_get_height(mask);
    const int ss = cairo_image_surface_get_stride(mask);
    const unsigned char* src = cairo_image_surface_get_data(mask);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    unsigned char* dst = cairo_image_surface_get_data(out);
    const int ds = cairo_image_surface_get_stride(out);
    if (f == 2 && sw * 2 >= width && sh * 2 >= height) {
        stretchedTwice(src, sw, sh, ss, dst, width, height, ds);
        cairo_surface_mark_dirty(out);
        return out;
    }
    // Output pixel i's centre lies at (i + 0.5) / f - 0.5 in source pixels: the
    // source pixel on its left and a weight in 256ths for the one on its right.
    struct Tap {
        int at, weight;
    };
    auto taps = [f](int count) {
        std::vector<Tap> t(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const int twice = 2 * i + 1 - f;  // 2f times the source position
            const int at = twice >= 0 ? twice / (2 * f) : -((-twice + 2 * f - 1) / (2 * f));
            t[static_cast<std::size_t>(i)] = {at, (twice - at * 2 * f) * 256 / (2 * f)};
        }
        return t;
    };
    const std::vector<Tap> columns = taps(width), rows = taps(height);
    // Each source row mixed across once, padded with a zero on both sides.
    std::vector<int> above(static_cast<std::size_t>(width)), below(static_cast<std::size_t>(width));
    auto across = [&](int row, std::vector<int>& into) {
        if (row < 0 || row >= sh) {
            std::fill(into.begin(), into.end(), 0);
            return;
        }
        const unsigned char* r = src + static_cast<std::ptrdiff_t>(row) * ss;
        for (int i = 0; i < width; ++i) {
            const Tap t = columns[static_cast<std::size_t>(i)];
            const int a = t.at >= 0 && t.at < sw ? r[t.at] : 0;
            const int b = t.at + 1 >= 0 && t.at + 1 < sw ? r[t.at + 1] : 0;
            into[static_cast<std::size_t>(i)] = a * (256 - t.weight) + b * t.weight;
        }
    };
    int have = -2;  // the source row held in `above` (`below` holds the next)
    for (int y = 0; y < height; ++y) {
        const Tap t = rows[static_cast<std::size_t>(y)];
        if (t.at != have) {
            if (t.at == have + 1) {
                std::swap(above, below);
            } else {
                across(t.at, above);
            }
            across(t.at + 1, below);
            have = t.at;
        }
        unsigned char* o = dst + static_cast<std::ptrdiff_t>(y) * ds;
        for (int i = 0; i < width; ++i)
            o[i] = static_cast<unsigned char>((above[static_cast<std::size_t>(i)] * (256 - t.weight) +
                                               below[static_cast<std::size_t>(i)] * t.weight + 32768) >>
                                              16);
    }
    cairo_surface_mark_dirty(out);
    return out;
}

}  // namespace sivo
