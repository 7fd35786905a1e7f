#include "shell/archive/DeckScroll.h"

#include <algorithm>
#include <cmath>

namespace sivo {

int DeckScroll::pageCount() const { return std::max(1, static_cast<int>(std::ceil(count / double(kPageSize)))); }

void DeckScroll::clamp() {
    const int target = std::min(pageCount() - 1, std::max(0, page));
    if (target != page) changePage(target, Animation::none());
}

void DeckScroll::shift(int delta) {
    const int target = std::min(pageCount() - 1, std::max(0, page + delta));
    if (target != page) changePage(target, shiftAnimation());
}

void DeckScroll::setPage(int target, const Animation& animation) {
    if (target != page) changePage(target, animation);
}

void DeckScroll::changePage(int target, const Animation& animation) {
    page = target;
    if (onPageChange) onPageChange(animation);
}

void DeckScroll::stop() {
    monitor_.stop();
    flip.reset();
}

void DeckScroll::consume(const ui::Event& event) {
    if (const int step = flip.step(event)) shift(step);
}

}  // namespace sivo
