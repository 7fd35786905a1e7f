#include "platform/graphics/DrawingCache.h"

#include <cairo.h>

#include <algorithm>
#include <iterator>

namespace sivo {

namespace {

std::size_t bytesOf(cairo_surface_t* surface) {
    return static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
           static_cast<std::size_t>(cairo_image_surface_get_height(surface));
}

// What a surface made over a spare's memory holds on to.
const cairo_user_data_key_t kSpareOwner{};

}  // namespace

DrawingCache& DrawingCache::shared() {
    // Spares for a frame's worth of new caps at 2x (a hover's first full light
    // makes some fifty).
    static auto* cache = new DrawingCache(kBudget, 0, 12u << 20);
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
    const std::size_t size = bytesOf(surface);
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
    return {order_.size() + trialOrder_.size(), bytes_, spareBytes_};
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
    for (cairo_surface_t* s : spares_) cairo_surface_destroy(s);
    spares_.clear();
    spareBytes_ = 0;
}

void DrawingCache::spare(cairo_surface_t* surface) {
    std::lock_guard lock(mutex_);
    spareLocked(surface);
}

void DrawingCache::spareLocked(cairo_surface_t* surface) {
    const std::size_t size = bytesOf(surface);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 || size > spare_) {
        cairo_surface_destroy(surface);
        return;
    }
    spares_.push_front(surface);
    spareBytes_ += size;
    while (spareBytes_ > spare_) {
        spareBytes_ -= bytesOf(spares_.back());
        cairo_surface_destroy(spares_.back());
        spares_.pop_back();
    }
}

cairo_surface_t* DrawingCache::takeSpare(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    const std::size_t need = std::size_t(width) * std::size_t(height) * 4;
    std::lock_guard lock(mutex_);
    // The same size, else the closest larger within a quarter (caps differ by a
    // pixel as they stand within theirs).
    auto best = spares_.end();
    for (auto it = spares_.begin(); it != spares_.end(); ++it) {
        const std::size_t size = bytesOf(*it);
        if (cairo_image_surface_get_width(*it) == width && cairo_image_surface_get_height(*it) == height) {
            best = it;
            break;
        }
        if (size >= need && size <= need + need / 4 && (best == spares_.end() || size < bytesOf(*best))) best = it;
    }
    if (best == spares_.end()) return nullptr;
    cairo_surface_t* found = *best;
    spares_.erase(best);
    spareBytes_ -= bytesOf(found);
    if (cairo_image_surface_get_width(found) == width && cairo_image_surface_get_height(found) == height)
        return found;
    cairo_surface_flush(found);
    cairo_surface_t* over = cairo_image_surface_create_for_data(cairo_image_surface_get_data(found),
                                                                CAIRO_FORMAT_ARGB32, width, height, width * 4);
    if (cairo_surface_status(over) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(over, &kSpareOwner, found, [](void* owner) {
            cairo_surface_destroy(static_cast<cairo_surface_t*>(owner));
        }) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(over);
        cairo_surface_destroy(found);
        return nullptr;
    }
    return over;
}

void DrawingCache::drop(std::list<Entry>::iterator it) {
    bytes_ -= it->bytes;
    if (it->onTrial) trialBytes_ -= it->bytes;
    // Nothing else shows it: its memory serves a new drawing.
    if (spare_ > 0 && cairo_surface_get_reference_count(it->surface) == 1)
        spareLocked(it->surface);
    else
        cairo_surface_destroy(it->surface);
    index_.erase(it->key);
    (it->onTrial ? trialOrder_ : order_).erase(it);
}

cairo_detail::DrawingCacheUse cairo_detail::drawingCacheUse() { return DrawingCache::shared().use(); }
void cairo_detail::clearDrawingCache() { DrawingCache::shared().clear(); }

}  // namespace sivo
