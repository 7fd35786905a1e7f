#include "shell/stage/InputPager.h"

#include <algorithm>

namespace sivo {

InputPager::InputPager(int pageCount) : pageCount_(std::max(pageCount, 1)) {}

InputPager::~InputPager() = default;

void InputPager::go(int n) {
    const int target = std::clamp(n, 0, pageCount_ - 1);
    if (target == page_) return;
    page_ = target;
    ++serial_;
    if (onPageChange) onPageChange(pageAnimation());
}

void InputPager::start() { monitor_.start(); }

void InputPager::stop() {
    monitor_.stop();
    flip.reset();
}

bool InputPager::handle(const ui::Event& event) {
    if (scrollOverride && scrollOverride(event)) return true;
    consume(event);
    return true;
}

void InputPager::consume(const ui::Event& event) {
    if (const int step = flip.step(event)) go(page_ + step);
}

}  // namespace sivo
