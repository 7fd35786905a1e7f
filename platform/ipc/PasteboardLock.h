#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace sivo {

// Turns at the user's pasteboard. A synthetic copy or paste puts its own text on
// the pasteboard for a moment and then puts the user's items back; a second writer
// in between would have its text taken for the user's and restored last, or wiped
// by the restore. Every such writer of the process waits here for its turn, first
// come first served. Main thread only.
class PasteboardLock {
public:
    // The turn: held until release() or destruction; move-only.
    class Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { release(); }

        void release();
        bool held() const { return static_cast<bool>(state_.lock()); }

    private:
        friend class PasteboardLock;
        // One turn; the queue owns it while it is the current one.
        struct State;
        explicit Lease(std::weak_ptr<State> state) : state_(std::move(state)) {}
        std::weak_ptr<State> state_;
    };

    static PasteboardLock& shared();
    PasteboardLock();
    ~PasteboardLock();
    PasteboardLock(const PasteboardLock&) = delete;
    PasteboardLock& operator=(const PasteboardLock&) = delete;

    // `granted` runs on the main loop, never inside this call, once every earlier
    // caller's lease has been released.
    void acquire(std::function<void(Lease)> granted);

    bool isHeld() const;
    std::size_t waiting() const;

private:
    struct Queue;
    static void grantNext(const std::shared_ptr<Queue>& queue);
    std::shared_ptr<Queue> queue_;
};

}  // namespace sivo
