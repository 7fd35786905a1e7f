#include "shell/dotmatrix/PixelSprite.h"

#include <bit>
#include <cassert>
#include <utility>

namespace sivo {

namespace {

// One word a row.
PixelSprite narrow(int width, std::vector<std::uint64_t> words) {
    PixelSprite s;
    s.width = width;
    for (std::uint64_t w : words) s.rows.push_back({w});
    assert(s.isValid());
    return s;
}

PixelSprite wide(int width, std::vector<PixelSprite::Row> rows) {
    PixelSprite s{width, std::move(rows)};
    assert(s.isValid());
    return s;
}

}  // namespace

bool PixelSprite::isValid() const {
    if (width < 0 || rows.size() != std::size_t(kRows)) return false;
    const std::size_t words = std::size_t(wordsFor(width));
    for (const Row& row : rows) {
        if (row.size() < 1 || row.size() != words) return false;
        const int used = width - 64 * int(words - 1);  // columns in the last word
        if (used < 64 && (row.back() >> std::max(used, 0)) != 0) return false;
    }
    return true;
}

const PixelSprite& PixelSprite::lang() {
    static const PixelSprite s = narrow(7, {0, 0, 0, 62, 73, 73, 127, 73, 73, 62, 0, 0, 0});
    return s;
}
const PixelSprite& PixelSprite::caps() {
    static const PixelSprite s = narrow(7, {0, 0, 0, 8, 28, 62, 127, 8, 8, 62, 0, 0, 0});
    return s;
}
const PixelSprite& PixelSprite::tips() {
    static const PixelSprite s = narrow(7, {0, 0, 0, 0, 8, 28, 127, 28, 8, 0, 0, 0, 0});
    return s;
}
const PixelSprite& PixelSprite::candidates() {
    static const PixelSprite s = narrow(7, {0, 0, 0, 127, 0, 127, 0, 127, 0, 42, 0, 0, 0});
    return s;
}
const PixelSprite& PixelSprite::mic() {
    static const PixelSprite s = narrow(7, {0, 28, 62, 62, 62, 62, 28, 34, 34, 28, 8, 28, 0});
    return s;
}
const PixelSprite& PixelSprite::translate() {
    static const PixelSprite s = narrow(7, {0, 0, 0, 32, 127, 32, 0, 2, 127, 2, 0, 0, 0});
    return s;
}
const PixelSprite& PixelSprite::keycap() {
    static const PixelSprite s = narrow(7, {0, 0, 0, 127, 65, 93, 93, 93, 65, 127, 0, 0, 0});
    return s;
}
const PixelSprite& PixelSprite::fuzzy() {
    static const PixelSprite s = narrow(7, {0, 0, 0, 0, 54, 73, 0, 54, 73, 0, 0, 0, 0});
    return s;
}

// The wordmarks are our own: the model names set in a bold sans at 13 rows.
const PixelSprite& PixelSprite::qwenModel() {
    static const PixelSprite s = narrow(44, {0x0, 0x0, 0x3c0, 0xfe0, 0x763ccccc70, 0x7e7e6ecc30, 0xe6666edc30,
                                             0xe6fe6acc30, 0xe6067b8c70, 0xe66e3b8fe0, 0xe67c3387c0, 0x600, 0x400});
    return s;
}
const PixelSprite& PixelSprite::mimoModel() {
    static const PixelSprite s = wide(102, {{0x0, 0x0},
                                            {0x180000000c0000, 0x180},
                                            {0x38180000000dc600, 0x1c399c},
                                            {0x780000000000ce00, 0x1e781e},
                                            {0x7818e6c787cc6c00, 0xf1e799e},
                                            {0x7818ffcfcecc7800, 0x1f9e799e},
                                            {0xd819dcdccc0c3800, 0x399bd99b},
                                            {0x9819ccd8cfcc7800, 0x31999999},
                                            {0x9819ccdccccc6c00, 0x39999999},
                                            {0x1819cccfceccce00, 0x1f981998},
                                            {0x1819ccc78dcdc600, 0xf181998},
                                            {0x0, 0x0},
                                            {0x0, 0x0}});
    return s;
}
const PixelSprite& PixelSprite::deepSeekModel() {
    static const PixelSprite s =
        narrow(18, {0x0, 0x0, 0x783e, 0xfcfe, 0xcc6, 0x7dc6, 0xf1c6, 0xc0c6, 0xfcfe, 0x7c3e, 0x0, 0x0, 0x0});
    return s;
}

namespace {

// Lit pixels from the lowest set bit up, each bit cleared as it is drawn.
void appendWord(Path& path, std::uint64_t bits, int firstColumn, int row, double dot, double dotFill) {
    const double d = dot * dotFill;
    const double pad = (dot - d) / 2;
    for (; bits != 0; bits &= bits - 1) {
        const int column = firstColumn + std::countr_zero(bits);
        path.append(Path::ellipse(Rect(pad + dot * column, pad + dot * row, d, d)));
    }
}

}  // namespace

void PixelSprite::appendDots(Path& path, const std::vector<Row>& rows, int x0, double dot, double dotFill) {
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t w = 0; w < rows[r].size(); ++w)
            appendWord(path, rows[r][w], x0 + 64 * int(w), int(r), dot, dotFill);
}

void PixelSprite::appendDots(Path& path, const std::vector<std::uint64_t>& rows, int x0, double dot, double dotFill) {
    for (std::size_t r = 0; r < rows.size(); ++r) appendWord(path, rows[r], x0, int(r), dot, dotFill);
}

}  // namespace sivo
