#pragma once

#include <cstddef>
#include <cstdint>

namespace sivo {

// Free memory at the top of the process's heap (the part grown by brk) whose pages
// are already in, so that a large image taken from there on a busy frame does not
// fault them in one by one. Topped up a slice at a time: a page fault costs up to
// ten microseconds on some hosts, and a window's worth at once held the loop past
// the next frame.
class HeapRoom {
public:
    // New pages touched per call, at most.
    static constexpr std::size_t pagesPerSlice = 128;

    // Works towards `bytes` of room in at the heap's top, a slice per call; true
    // once it is all in (or the allocator gives no heap memory of that size).
    bool topUp(std::size_t bytes);

    // Sets the process's allocator for a window that keeps room: blocks under
    // `largest` come from the heap rather than mappings of their own, the heap keeps
    // what it has grown, and every thread allocates from that one heap (a drawing
    // helper's arena of its own grew page by page, out of the room's reach). Before
    // any other thread allocates: one that has keeps its arena.
    static void keepOneHeap(std::size_t largest);

private:
    // The heap's pages below this address are in (it only grows while the heap
    // keeps its room).
    std::uintptr_t touchedTo_ = 0;
};

}  // namespace sivo
