#pragma once

namespace sivo {

// Asks the scheduler for short slices for the calling thread: a thread that answers
// keys does little per key, and woken by one it then runs ahead of other programs'
// batch work on the core instead of waiting out their slice (milliseconds on a busy
// machine). Its share of the processor stays the same. Kernels before 6.12 keep
// their default; nothing depends on it.
void askForShortSlices();

}  // namespace sivo
