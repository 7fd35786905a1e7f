#include "platform/base/ShortSlices.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace sivo {

namespace {

// The shortest slice the scheduler grants (0.1 ms).
constexpr std::uint64_t kLoopSliceNanoseconds = 100'000;

}  // namespace

void askForShortSlices() {
    // The kernel's struct sched_attr (its first version); glibc has no wrapper.
    struct {
        std::uint32_t size, policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
    } attr{};
    static_assert(sizeof attr == 48);
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    attr.nice = ::getpriority(PRIO_PROCESS, 0);
    attr.runtime = kLoopSliceNanoseconds;
    ::syscall(SYS_sched_setattr, 0, &attr, 0);
}

}  // namespace sivo
