#pragma once

#include <optional>

namespace sivo::testing {

// The calling thread's scheduling slice in nanoseconds, where the kernel lets a
// thread choose it (6.12 on) and says what it is.
std::optional<long> threadSlice();

}  // namespace sivo::testing
