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
    // Memory kept for new drawings (spares), apart from the drawings' bytes.
    std::size_t spareBytes = 0;
};
DrawingCacheUse drawingCacheUse();
void clearDrawingCache();
}  // namespace cairo_detail

// The drawings kept by drawCached, least recently used first out once they pass
// the budget (a glide's caps at 2x take a few MB). Canvases may draw on other
// threads than the main one, hence the lock.
// With a trial share, a drawing kept is on trial until it is found again: drawings
// found once only (a blur of a backdrop that moves each frame, a shadow at each
// step of a scale) take turns within that share instead of filling the budget,
// so a long motion does not keep claiming new memory frame after frame.
// With a spare share, the memory of a drawing let go that nothing else holds is
// kept (up to that share) for a new drawing of its size: fresh memory is faulted
// in page by page, dearer than clearing memory already in use.
class DrawingCache {
public:
    static constexpr std::size_t kBudget = 64u << 20;
    explicit DrawingCache(std::size_t budget = kBudget, std::size_t trial = 0, std::size_t spare = 0)
        : budget_(budget), trial_(trial), spare_(spare) {}
    ~DrawingCache() { clear(); }
    DrawingCache(const DrawingCache&) = delete;
    DrawingCache& operator=(const DrawingCache&) = delete;
    static DrawingCache& shared();
    // The blurs of shadows and frosted backdrops, kept by the pixels blurred.
    static DrawingCache& blurs();
    // The surface kept for `key` (a new reference), or none.
    cairo_surface_t* find(const std::string& key);
    void keep(const std::string& key, cairo_surface_t* surface);
    cairo_detail::DrawingCacheUse use();
    // How many kept drawings have a key starting with `prefix`.
    std::size_t count(const std::string& prefix);
    // Lets go of everything kept, spares too.
    void clear();
    // Memory for a new drawing (takes the reference): kept while the spare share
    // allows, the oldest let go first.
    void spare(cairo_surface_t* surface);
    // An ARGB32 surface of `width` × `height` on spare memory (a new reference; its
    // pixels as they were left), or none.
    cairo_surface_t* takeSpare(int width, int height);

private:
    std::size_t budget_;
    std::size_t trial_;
    std::size_t spare_;
    struct Entry {
        std::string key;
        cairo_surface_t* surface;
        std::size_t bytes;
        bool onTrial;
    };
    void drop(std::list<Entry>::iterator it);
    void trim();
    std::mutex mutex_;
    // Found again (all of them without a trial share), then on trial; most recent first.
    std::list<Entry> order_;
    std::list<Entry> trialOrder_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;
    std::size_t trialBytes_ = 0;
    // Spare memory, most recent first.
    std::list<cairo_surface_t*> spares_;
    std::size_t spareBytes_ = 0;
    void spareLocked(cairo_surface_t* surface);
};

}  // namespace sivo
