#include "platform/graphics/WideLanes.h"

#include <atomic>

namespace sivo {

namespace {
std::atomic<bool> allowed{true};
}

bool wideLanes() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has && allowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

void allowWideLanes(bool allow) { allowed.store(allow, std::memory_order_relaxed); }

}  // namespace sivo
