// Room kept in at the heap's top, so that a large image taken there faults no page.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <thread>

#include "platform/base/HeapRoom.h"

namespace sivo {
namespace {

// The sanitizer's allocator has no heap grown by brk, and writes shadow memory for
// every block it gives: there a top-up finds nothing to keep, and the faults are
// its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBrkHeap = false;
#else
constexpr bool kBrkHeap = true;
#endif

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Writes a byte of every page of a fresh block; the faults it took.
long faultsWriting(std::size_t bytes) {
    volatile char* block = static_cast<char*>(std::malloc(bytes));
    const long before = minorFaults();
    for (std::size_t i = 0; i < bytes; i += 4096) block[i] = 1;
    const long taken = minorFaults() - before;
    std::free(const_cast<char*>(block));
    return taken;
}

TEST(HeapRoom, ATopUpTouchesASliceAtATimeAndLeavesTheRoomIn) {
    // As the settings window sets it: large images from the heap, which keeps its room.
    HeapRoom::keepOneHeap(32 << 20);
    constexpr std::size_t bytes = 24 << 20;  // 6,144 pages
    HeapRoom room;
    if (!kBrkHeap) {
        EXPECT_TRUE(room.topUp(bytes));
        return;
    }
    int calls = 0;
    bool done = false;
    while (!done && calls < 1000) {
        const long before = minorFaults();
        done = room.topUp(bytes);
        ++calls;
        EXPECT_LE(minorFaults() - before, long(HeapRoom::pagesPerSlice) + 8) << "call " << calls;
    }
    EXPECT_TRUE(done);
    EXPECT_LT(faultsWriting(bytes), 64);
    // Room still in is found so at once.
    const long before = minorFaults();
    EXPECT_TRUE(room.topUp(bytes));
    EXPECT_LT(minorFaults() - before, 8);
}

TEST(HeapRoom, AnotherThreadsBlockComesFromTheRoomKeptIn) {
    // A drawing helper making an image while the window's room is in.
    HeapRoom::keepOneHeap(32 << 20);
    if (!kBrkHeap) GTEST_SKIP() << "the sanitizer's allocator has no heap grown by brk";
    HeapRoom room;
    for (int calls = 0; calls < 1000 && !room.topUp(8 << 20); ++calls) {
    }
    long faults = -1;
    std::thread([&] { faults = faultsWriting(4 << 20); }).join();
    EXPECT_GE(faults, 0);
    EXPECT_LT(faults, 64);
}

TEST(HeapRoom, ABlockMappedOnItsOwnIsNotTouched) {
    // Over the threshold and more than the heap has free: a mapping of its own.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    HeapRoom room;
    const long before = minorFaults();
    EXPECT_TRUE(room.topUp(std::size_t(128) << 20));
    if (kBrkHeap) {
        EXPECT_LT(minorFaults() - before, 8);
    }
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

}  // namespace
}  // namespace sivo
