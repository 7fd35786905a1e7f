#pragma once

#include <cstddef>
#include <functional>

namespace sivo {

// Runs work(0) … work(count - 1), each once, on the calling thread and a few
// helper threads kept for drawing, and returns once all have run. Meant for
// drawings that do not touch one another (images made apart, each on its own
// canvas): a frame that needs many anew has them sooner. Work is taken in order as
// threads come free; a call made while another runs (or from within work) runs its
// work on the calling thread alone.
void drawTogether(std::size_t count, const std::function<void(std::size_t)>& work);

// The helper threads drawTogether uses besides the caller: one fewer than the
// processors the process may run on, at most three.
std::size_t drawingHelpers();

}  // namespace sivo
