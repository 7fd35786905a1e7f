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
    // A few of a panel's shapes at 2x; a backdrop's blur in a transition is new each
    // frame, its turns a few hundred KB.
    static auto* cache = new DrawingCache(8u << 20, 1u << 20);
    return *cache;
}

cairo_surface_t* DrawingCache::find(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    const auto entry = it->second;
    cairo_surface_t* found = cairo_surface_reference(entry->surface);
    if (entry->onTrial) {
        // Found again: kept for good (as long as the budget allows).
        entry->onTrial = false;
        trialBytes_ -= entry->bytes;
        order_.splice(order_.begin(), trialOrder_, entry);
        trim();
    } else {
        order_.splice(order_.begin(), order_, entry);
    }
    return found;
}

void DrawingCache::keep(const std::string& key, cairo_surface_t* surface) {
    std::lock_guard lock(mutex_);
    if (index_.count(key)) return;
    const std::size_t size = static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
                             static_cast<std::size_t>(cairo_image_surface_get_height(surface));
    const bool onTrial = trial_ > 0;
    auto& list = onTrial ? trialOrder_ : order_;
    list.push_front({key, cairo_surface_reference(surface), size, onTrial});
    index_[key] = list.begin();
    bytes_ += size;
    if (onTrial) trialBytes_ += size;
    trim();
}

void DrawingCache::trim() {
    // The oldest on trial go first, past their share or the budget; then the oldest kept.
    while (!trialOrder_.empty() && trialBytes_ > trial_ && trialOrder_.size() > 1) drop(std::prev(trialOrder_.end()));
    while (bytes_ > budget_ && !trialOrder_.empty() && order_.size() + trialOrder_.size() > 1)
        drop(std::prev(trialOrder_.end()));
    while (bytes_ > budget_ && order_.size() > 1) drop(std::prev(order_.end()));
}

cairo_detail::DrawingCacheUse DrawingCache::use() {
    std::lock_guard lock(mutex_);
    return {order_.size() + trialOrder_.size(), bytes_};
}

std::size_t DrawingCache::count(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    const auto starts = [&](const Entry& e) { return e.key.compare(0, prefix.size(), prefix) == 0; };
    return std::size_t(std::count_if(order_.begin(), order_.end(), starts) +
                       std::count_if(trialOrder_.begin(), trialOrder_.end(), starts));
}

void DrawingCache::clear() {
    std::lock_guard lock(mutex_);
    while (!order_.empty()) drop(order_.begin());
    while (!trialOrder_.empty()) drop(trialOrder_.begin());
}

void DrawingCache::drop(std::list<Entry>::iterator it) {
    bytes_ -= it->bytes;
    if (it->onTrial) trialBytes_ -= it->bytes;
    cairo_surface_destroy(it->surface);
    index_.erase(it->key);
    (it->onTrial ? trialOrder_ : order_).erase(it);
}

cairo_detail::DrawingCacheUse cairo_detail::drawingCacheUse() { return DrawingCache::shared().use(); }
void cairo_detail::clearDrawingCache() { DrawingCache::shared().clear(); }

}  // namespace sivo
