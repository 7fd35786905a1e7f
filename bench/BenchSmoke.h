#pragma once

// CI runs every benchmark once with SIVO_BENCH_SMOKE set, to catch a benchmark
// that no longer runs; the fixed counts some cases ask for then shrink to one.
#include <cstdlib>

namespace sivo::bench {

inline bool smoke() {
    const char* value = std::getenv("SIVO_BENCH_SMOKE");
    return value && *value && *value != '0';
}

inline int iterations(int count) { return smoke() ? 1 : count; }

inline double minTime(double seconds) { return smoke() ? 0.001 : seconds; }

}  // namespace sivo::bench
