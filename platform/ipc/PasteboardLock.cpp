#include "platform/ipc/PasteboardLock.h"

#include <utility>

#include "platform/base/MainLoop.h"

namespace sivo {

struct PasteboardLock::Queue {
    std::shared_ptr<Lease::State> current;
    std::deque<std::function<void(Lease)>> waiters;
};

struct PasteboardLock::Lease::State {
    std::weak_ptr<PasteboardLock::Queue> queue;
};

PasteboardLock::Lease::Lease(Lease&& other) noexcept : state_(std::exchange(other.state_, {})) {}

PasteboardLock::Lease& PasteboardLock::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::exchange(other.state_, {});
    }
    return *this;
}

void PasteboardLock::Lease::release() {
    auto turn = std::exchange(state_, {}).lock();
    if (!turn) return;
    auto queue = turn->queue.lock();
    if (!queue || queue->current != turn) return;
    queue->current.reset();
    PasteboardLock::grantNext(queue);
}

PasteboardLock& PasteboardLock::shared() {
    static PasteboardLock lock;
    return lock;
}

PasteboardLock::PasteboardLock() : queue_(std::make_shared<Queue>()) {}
PasteboardLock::~PasteboardLock() = default;

void PasteboardLock::acquire(std::function<void(Lease)> granted) {
    queue_->waiters.push_back(std::move(granted));
    if (!queue_->current) grantNext(queue_);
}

void PasteboardLock::grantNext(const std::shared_ptr<Queue>& queue) {
    if (queue->current || queue->waiters.empty()) return;
    auto granted = std::move(queue->waiters.front());
    queue->waiters.pop_front();
    queue->current = std::make_shared<Lease::State>(Lease::State{queue});
    // The turn is taken now, so later callers queue behind it; a grant that never
    // runs still gives the turn back when its task is dropped.
    auto lease = std::make_shared<Lease>(Lease(queue->current));
    MainLoop::main().post([granted = std::move(granted), lease] {
        if (granted) granted(std::move(*lease));
    });
}

bool PasteboardLock::isHeld() const { return queue_->current != nullptr; }

std::size_t PasteboardLock::waiting() const { return queue_->waiters.size(); }

}  // namespace sivo
