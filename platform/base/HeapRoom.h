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

private:
    // The heap's pages below this address are in (it only grows while the heap
    // keeps its room).
    std::uintptr_t touchedTo_ = 0;
};

}  // namespace sivo
