#include "platform/graphics/DrawingCache.h"

#include <cairo.h>

#include <algorithm>
#include <iterator>

namespace sivo {

DrawingCache& DrawingCache::shared() {
    static auto* cache = new DrawingCache();
    return *cache;
}

DrawingCache& DrawingCache::blurs() {
    // A few of a panel's shapes at 2x.
    static auto* cache = new DrawingCache(8u << 20);
    return *cache;
}

cairo_surface_t* DrawingCache::find(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return cairo_surface_reference(it->second->surface);
}

void DrawingCache::keep(const std::string& key, cairo_surface_t* surface) {
    std::lock_guard lock(mutex_);
    if (index_.count(key)) return;
    const std::size_t size = static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
                             static_cast<std::size_t>(cairo_image_surface_get_height(surface));
    order_.push_front({key, cairo_surface_reference(surface), size});
    index_[key] = order_.begin();
    bytes_ += size;
    while (bytes_ > budget_ && order_.size() > 1) drop(std::prev(order_.end()));
}

cairo_detail::DrawingCacheUse DrawingCache::use() {
    std::lock_guard lock(mutex_);
    return {order_.size(), bytes_};
}

std::size_t DrawingCache::count(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(order_.begin(), order_.end(),
                                     [&](const Entry& e) { return e.key.compare(0, prefix.size(), prefix) == 0; }));
}

void DrawingCache::clear() {
    std::lock_guard lock(mutex_);
    while (!order_.empty()) drop(order_.begin());
}

void DrawingCache::drop(std::list<Entry>::iterator it) {
    bytes_ -= it->bytes;
    cairo_surface_destroy(it->surface);
    index_.erase(it->key);
    order_.erase(it);
}

cairo_detail::DrawingCacheUse cairo_detail::drawingCacheUse() { return DrawingCache::shared().use(); }
void cairo_detail::clearDrawingCache() { DrawingCache::shared().clear(); }

}  // namespace sivo
