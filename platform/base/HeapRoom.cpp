#include "platform/base/HeapRoom.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace sivo {

namespace {

std::uintptr_t heapEnd() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

}  // namespace

void HeapRoom::keepOneHeap(std::size_t largest) {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(largest));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * largest));
    mallopt(M_ARENA_MAX, 1);
}

bool HeapRoom::topUp(std::size_t bytes) {
    if (bytes == 0) return true;
    // Memory given back below what was touched is touched no more.
    touchedTo_ = std::min(touchedTo_, heapEnd());
    char* block = static_cast<char*>(std::malloc(bytes));
    if (!block) return true;
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t end = begin + bytes;
    // A mapping of its own (above the mapping threshold, or a heap that cannot
    // grow) goes back to the system when freed: nothing to keep.
    if (end > heapEnd()) {
        std::free(block);
        return true;
    }
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    volatile char* at = block;
    std::uintptr_t next = std::max(begin, touchedTo_);
    for (std::size_t pages = 0; next < end && pages < pagesPerSlice; ++pages) {
        at[next - begin] = 0;
        next = (next & ~(page - 1)) + page;
    }
    touchedTo_ = std::max(touchedTo_, std::min(next, end));
    std::free(block);
    return next >= end;
}

}  // namespace sivo
