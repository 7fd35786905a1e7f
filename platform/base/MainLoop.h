#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace sivo {

// A flag shared between who cancels and who works. A default token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;
    bool isCancelled() const {
        return (flag_ && flag_->load(std::memory_order_acquire)) || (also_ && also_->isCancelled());
    }

    // A token cancelled as soon as either is: the caller's and, say, a worker
    // pool's that stops when the program ends.
    static CancellationToken either(const CancellationToken& first, const CancellationToken& second) {
        if (!second.flag_ && !second.also_) return first;
        if (!first.flag_ && !first.also_) return second;
        CancellationToken joined = first;
        joined.also_ = std::make_shared<const CancellationToken>(first.also_ ? either(*first.also_, second) : second);
        return joined;
    }

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> flag_;
    std::shared_ptr<const CancellationToken> also_;
};

class CancellationSource {
public:
    CancellationSource() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    CancellationToken token() const { return CancellationToken(flag_); }
    void cancel() { flag_->store(true, std::memory_order_release); }
    bool isCancelled() const { return flag_->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// A scheduled timer or file watch; cancel() stops it (idempotent, main thread only).
class LoopHandle {
public:
    struct State {
        bool active = true;
    };
    LoopHandle() = default;
    explicit LoopHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void cancel() {
        if (state_) state_->active = false;
    }
    bool isActive() const { return state_ && state_->active; }

private:
    std::shared_ptr<State> state_;
};

enum FdEvents : unsigned {
    FdReadable = 1u << 0,
    FdWritable = 1u << 1,
    FdHangUp = 1u << 2,
};

// The main thread's loop. All controller, window and view code runs on it; worker
// threads only post() back to it.
class MainLoop {
public:
    using Task = std::function<void()>;
    virtual ~MainLoop() = default;

    // Runs `task` on the loop soon, in posting order. Safe from any thread.
    virtual void post(Task task) = 0;
    // Runs `task` once after `seconds` (of the loop's clock). Main thread only.
    virtual LoopHandle postAfter(double seconds, Task task) = 0;
    // Calls `handler` with the events that occurred while `fd` is ready for any of
    // `events`, until cancelled. Main thread only.
    virtual LoopHandle watchFd(int fd, unsigned events, std::function<void(unsigned events)> handler) = 0;
    // The loop's monotonic clock in seconds.
    virtual double now() const = 0;

    // Frame work (panels' updates and drawing, animation frames), as post and
    // postAfter but never ahead of input that is waiting: a client's key that came
    // in meanwhile is answered first. Main thread only. A loop without priorities
    // runs them as any task.
    virtual void postFrame(Task task) { post(std::move(task)); }
    virtual LoopHandle postFrameAfter(double seconds, Task task) { return postAfter(seconds, std::move(task)); }

    // The process's loop. Programs install a GLibMainLoop, tests a ManualMainLoop;
    // until one is installed a process-wide ManualMainLoop serves.
    static MainLoop& main();
    static void setMain(MainLoop* loop);
};

// Test loop with a virtual clock: nothing runs until the test drives it.
class ManualMainLoop final : public MainLoop {
public:
    ManualMainLoop();
    ~ManualMainLoop() override;

    void post(Task task) override;
    LoopHandle postAfter(double seconds, Task task) override;
    LoopHandle watchFd(int fd, unsigned events, std::function<void(unsigned events)> handler) override;
    double now() const override;

    // Runs posted tasks, ready file watches and due timers until none is left.
    void runUntilIdle();
    // Moves the clock forward by `seconds`, firing each timer at its own time in order.
    void advance(double seconds);
    // The main thread is blocked for `seconds` (a call that waits on another
    // process): the clock moves on and nothing runs; timers that fell due meanwhile
    // fire at the next run, late.
    void stall(double seconds);
    // Runs the loop, waiting up to `realSeconds` of real time for tasks posted by
    // other threads, until `done` holds. Returns whether it did. Virtual time does
    // not move.
    bool runUntil(const std::function<bool()>& done, double realSeconds = 10.0);
    // Timers still scheduled (not cancelled, not yet fired).
    std::size_t pendingTimers() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The programs' loop on GLib's default main context.
class GLibMainLoop final : public MainLoop {
public:
    GLibMainLoop();
    ~GLibMainLoop() override;

    void post(Task task) override;
    LoopHandle postAfter(double seconds, Task task) override;
    LoopHandle watchFd(int fd, unsigned events, std::function<void(unsigned events)> handler) override;
    double now() const override;
    void postFrame(Task task) override;
    LoopHandle postFrameAfter(double seconds, Task task) override;

    void run();
    void quit();
    // SIGTERM and SIGINT end run() (taken on the loop, not in a signal handler, so
    // the program's end runs in order on the main thread).
    void quitOnTerminationSignals();
    // Runs what is ready now (posted work, due timers, ready descriptors) without
    // waiting, a bounded number of rounds; for the program's end.
    void runReady();

private:
    struct Impl;
    static int runFrameTask(void* impl);
    void queueFrame(Task task, std::shared_ptr<LoopHandle::State> state);
    void postAfterTracked(double seconds, Task task, std::shared_ptr<LoopHandle::State> state,
                          const std::shared_ptr<LoopHandle::State>& tracked);
    std::unique_ptr<Impl> impl_;
};

// Installs a loop as MainLoop::main() for a scope (tests).
class ScopedMainLoop {
public:
    explicit ScopedMainLoop(MainLoop& loop) : previous_(&MainLoop::main()) { MainLoop::setMain(&loop); }
    ~ScopedMainLoop() { MainLoop::setMain(previous_); }
    ScopedMainLoop(const ScopedMainLoop&) = delete;
    ScopedMainLoop& operator=(const ScopedMainLoop&) = delete;

private:
    MainLoop* previous_;
};

}  // namespace sivo
