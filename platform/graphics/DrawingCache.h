#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

typedef struct _cairo_surface cairo_surface_t;

namespace sivo {

namespace cairo_detail {
// The drawings kept by drawCached, for the process: how many and their bytes.
struct DrawingCacheUse {
    std::size_t entries = 0, bytes = 0;
};
DrawingCacheUse drawingCacheUse();
void clearDrawingCache();
}  // namespace cairo_detail

// The drawings kept by drawCached, least recently used first out once they pass
// the budget (a glide's caps at 2x take a few MB). Canvases may draw on other
// threads than the main one, hence the lock.
class DrawingCache {
public:
    static constexpr std::size_t kBudget = 64u << 20;
    explicit DrawingCache(std::size_t budget = kBudget) : budget_(budget) {}
    static DrawingCache& shared();
    // The blurs of shadows and frosted backdrops, kept by the pixels blurred.
    static DrawingCache& blurs();
    // The surface kept for `key` (a new reference), or none.
    cairo_surface_t* find(const std::string& key);
    void keep(const std::string& key, cairo_surface_t* surface);
    cairo_detail::DrawingCacheUse use();
    // How many kept drawings have a key starting with `prefix`.
    std::size_t count(const std::string& prefix);
    void clear();

private:
    std::size_t budget_;
    struct Entry {
        std::string key;
        cairo_surface_t* surface;
        std::size_t bytes;
    };
    void drop(std::list<Entry>::iterator it);
    std::mutex mutex_;
    std::list<Entry> order_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;
};

}  // namespace sivo
