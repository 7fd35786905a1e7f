#include "platform/graphics/ScratchSurface.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace sivo::cairo_detail {

namespace {

struct Block {
    unsigned char* data;
    std::size_t bytes;
};

// A few blocks are enough: layers nest a few deep, and one frame's groups come and
// go one after another. Past the budget the smaller blocks are freed. Small groups
// come from the heap's pages as any image does.
constexpr std::size_t kPoolBudget = 32u << 20;
constexpr std::size_t kPoolBlocks = 8;
constexpr std::size_t kSmallBytes = 256u << 10;

struct Pool {
    std::mutex mutex;
    std::vector<Block> free;
    std::size_t bytes = 0;
};

Pool& pool() {
    static auto* p = new Pool();  // for the process: surfaces may outlive statics
    return *p;
}

const cairo_user_data_key_t kBlockKey{};

void giveBack(void* data) {
    auto* block = static_cast<Block*>(data);
    Pool& p = pool();
    std::vector<unsigned char*> dropped;
    {
        std::lock_guard lock(p.mutex);
        p.free.push_back(*block);
        p.bytes += block->bytes;
        // Over the budget, the smallest go first: a stage-sized group is the one
        // whose fresh pages cost the most.
        std::sort(p.free.begin(), p.free.end(), [](const Block& a, const Block& b) { return a.bytes > b.bytes; });
        while (!p.free.empty() && (p.free.size() > kPoolBlocks || p.bytes > kPoolBudget)) {
            dropped.push_back(p.free.back().data);
            p.bytes -= p.free.back().bytes;
            p.free.pop_back();
        }
    }
    delete block;
    for (unsigned char* data : dropped) std::free(data);
}

}  // namespace

cairo_surface_t* scratchSurface(int w, int h) {
    w = std::max(w, 1), h = std::max(h, 1);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    const std::size_t need = std::size_t(stride) * std::size_t(h);
    if (need < kSmallBytes) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    Block block{nullptr, 0};
    {
        Pool& p = pool();
        std::lock_guard lock(p.mutex);
        // The smallest block that holds it.
        auto best = p.free.end();
        for (auto it = p.free.begin(); it != p.free.end(); ++it)
            if (it->bytes >= need && (best == p.free.end() || it->bytes < best->bytes)) best = it;
        if (best != p.free.end()) {
            block = *best;
            p.bytes -= best->bytes;
            p.free.erase(best);
        }
    }
    if (!block.data) {
        block.data = static_cast<unsigned char*>(std::malloc(need));
        block.bytes = need;
        if (!block.data) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    }
    std::memset(block.data, 0, need);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(block.data, CAIRO_FORMAT_ARGB32, w, h, stride);
    auto* owned = new Block(block);
    if (cairo_surface_set_user_data(surface, &kBlockKey, owned, giveBack) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        std::free(owned->data);
        delete owned;
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    }
    return surface;
}

std::size_t scratchPoolBytes() {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    return p.bytes;
}

}  // namespace sivo::cairo_detail
