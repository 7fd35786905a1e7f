#include "platform/base/MainLoop.h"

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace sivo {
namespace {

std::atomic<MainLoop*>& installedLoop() {
    static std::atomic<MainLoop*> loop{nullptr};
    return loop;
}

short toPollEvents(unsigned events) {
    short out = 0;
    if (events & FdReadable) out |= POLLIN;
    if (events & FdWritable) out |= POLLOUT;
    return out;
}

unsigned fromPollEvents(short revents) {
    unsigned out = 0;
    if (revents & POLLIN) out |= FdReadable;
    if (revents & POLLOUT) out |= FdWritable;
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) out |= FdHangUp;
    return out;
}

}  // namespace

MainLoop& MainLoop::main() {
    if (MainLoop* loop = installedLoop().load(std::memory_order_acquire)) return *loop;
    // Never destroyed: worker threads may still post while the process exits.
    static ManualMainLoop* fallback = new ManualMainLoop();
    return *fallback;
}

void MainLoop::setMain(MainLoop* loop) { installedLoop().store(loop, std::memory_order_release); }

// MARK: - ManualMainLoop

struct ManualMainLoop::Impl {
    struct Timer {
        std::shared_ptr<LoopHandle::State> state;
        Task task;
    };
    struct Watch {
        int fd;
        unsigned events;
        std::function<void(unsigned)> handler;
        std::shared_ptr<LoopHandle::State> state;
    };

    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Task> tasks;  // guarded by mutex

    double now = 0;
    std::uint64_t nextSequence = 0;
    std::map<std::pair<double, std::uint64_t>, Timer> timers;
    std::vector<std::shared_ptr<Watch>> watches;

    bool runOneTask() {
        Task task;
        {
            std::lock_guard lock(mutex);
            if (tasks.empty()) return false;
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        if (task) task();
        return true;
    }

    bool hasTasks() {
        std::lock_guard lock(mutex);
        return !tasks.empty();
    }

    void dropInactiveWatches() {
        std::erase_if(watches, [](const auto& watch) { return !watch->state->active; });
    }

    // Polls the watched descriptors once, waiting up to `timeoutMs`, and calls the
    // handlers of those that are ready. Returns whether any handler ran.
    bool pollWatches(int timeoutMs) {
        dropInactiveWatches();
        if (watches.empty()) return false;
        auto snapshot = watches;
        std::vector<pollfd> fds;
        fds.reserve(snapshot.size());
        for (const auto& watch : snapshot) fds.push_back(pollfd{watch->fd, toPollEvents(watch->events), 0});
        int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready <= 0) return false;
        bool ran = false;
        for (std::size_t i = 0; i < snapshot.size(); ++i) {
            unsigned events = fromPollEvents(fds[i].revents) & (snapshot[i]->events | FdHangUp);
            if (!events || !snapshot[i]->state->active) continue;
            snapshot[i]->handler(events);
            ran = true;
        }
        return ran;
    }

    // Fires the earliest active timer due at or before `until`.
    bool fireNextTimer(double until) {
        while (!timers.empty()) {
            auto first = timers.begin();
            if (!first->second.state->active) {
                timers.erase(first);
                continue;
            }
            if (first->first.first > until) return false;
            Timer timer = std::move(first->second);
            if (first->first.first > now) now = first->first.first;
            timers.erase(first);
            timer.state->active = false;
            timer.task();
            return true;
        }
        return false;
    }

    void runUntilIdle() {
        // A descriptor that stays ready would keep a level-triggered watch firing
        // for ever; after this many rounds of only that, the loop counts as idle.
        constexpr int kMaxWatchOnlyRounds = 1000;
        int watchOnlyRounds = 0;
        for (;;) {
            bool ran = false;
            while (runOneTask()) ran = true;
            while (fireNextTimer(now)) {
                ran = true;
                while (runOneTask()) {
                }
            }
            bool watched = pollWatches(0);
            if (ran) {
                watchOnlyRounds = 0;
            } else if (watched) {
                if (++watchOnlyRounds >= kMaxWatchOnlyRounds) return;
            } else {
                return;
            }
        }
    }
};

ManualMainLoop::ManualMainLoop() : impl_(std::make_unique<Impl>()) {}
ManualMainLoop::~ManualMainLoop() = default;

void ManualMainLoop::post(Task task) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->tasks.push_back(std::move(task));
    }
    impl_->posted.notify_all();
}

LoopHandle ManualMainLoop::postAfter(double seconds, Task task) {
    auto state = std::make_shared<LoopHandle::State>();
    double delay = seconds > 0 ? seconds : 0;
    impl_->timers.emplace(std::make_pair(impl_->now + delay, impl_->nextSequence++),
                          Impl::Timer{state, std::move(task)});
    return LoopHandle(state);
}

LoopHandle ManualMainLoop::watchFd(int fd, unsigned events, std::function<void(unsigned events)> handler) {
    auto state = std::make_shared<LoopHandle::State>();
    impl_->watches.push_back(std::make_shared<Impl::Watch>(Impl::Watch{fd, events, std::move(handler), state}));
    return LoopHandle(state);
}

double ManualMainLoop::now() const { return impl_->now; }

void ManualMainLoop::runUntilIdle() { impl_->runUntilIdle(); }

void ManualMainLoop::advance(double seconds) {
    double target = impl_->now + (seconds > 0 ? seconds : 0);
    impl_->runUntilIdle();
    while (impl_->fireNextTimer(target)) impl_->runUntilIdle();
    impl_->now = target;
    impl_->runUntilIdle();
}

void ManualMainLoop::stall(double seconds) {
    if (seconds > 0) impl_->now += seconds;
}

bool ManualMainLoop::runUntil(const std::function<bool()>& done, double realSeconds) {
    using Steady = std::chrono::steady_clock;
    const auto deadline =
        Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(realSeconds));
    for (;;) {
        impl_->runUntilIdle();
        if (done()) return true;
        auto now = Steady::now();
        if (now >= deadline) return false;
        impl_->dropInactiveWatches();
        if (!impl_->watches.empty()) {
            // Descriptors and posts both wake us: poll in short slices.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            impl_->pollWatches(static_cast<int>(std::min<long long>(left + 1, 10)));
            continue;
        }
        std::unique_lock lock(impl_->mutex);
        impl_->posted.wait_until(lock, deadline, [&] { return !impl_->tasks.empty(); });
    }
}

std::size_t ManualMainLoop::pendingTimers() const {
    std::size_t count = 0;
    for (const auto& [key, timer] : impl_->timers) count += timer.state->active ? 1 : 0;
    return count;
}

// MARK: - GLibMainLoop

namespace {

struct TaskBox {
    MainLoop::Task task;
    std::shared_ptr<LoopHandle::State> state;
};

gboolean runTaskBox(gpointer data) {
    auto* box = static_cast<TaskBox*>(data);
    if (!box->state || box->state->active) {
        if (box->state) box->state->active = false;
        if (box->task) box->task();
    }
    return G_SOURCE_REMOVE;
}

void deleteTaskBox(gpointer data) { delete static_cast<TaskBox*>(data); }

struct WatchBox {
    std::function<void(unsigned)> handler;
    unsigned events;
    std::shared_ptr<LoopHandle::State> state;
};

gboolean runWatchBox(gint, GIOCondition condition, gpointer data) {
    auto* box = static_cast<WatchBox*>(data);
    if (!box->state->active) return G_SOURCE_REMOVE;
    unsigned events = 0;
    if (condition & G_IO_IN) events |= FdReadable;
    if (condition & G_IO_OUT) events |= FdWritable;
    if (condition & (G_IO_HUP | G_IO_ERR | G_IO_NVAL)) events |= FdHangUp;
    events &= box->events | FdHangUp;
    if (events) box->handler(events);
    return box->state->active ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void deleteWatchBox(gpointer data) { delete static_cast<WatchBox*>(data); }

}  // namespace

struct GLibMainLoop::Impl {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::deque<TaskBox> frames;      // frame work, one task a pass
    GSource* frameSource = nullptr;  // the idle source draining it, while it has any

    // Timers and watches, so that cancelled ones leave the context instead of
    // lingering until they fire (a stale watch could see a reused descriptor).
    struct Tracked {
        std::weak_ptr<LoopHandle::State> state;
        GSource* source;
    };
    std::vector<Tracked> tracked;

    void track(GSource* source, const std::shared_ptr<LoopHandle::State>& state) {
        sweep();
        tracked.push_back(Tracked{state, g_source_ref(source)});
    }

    void sweep() {
        std::erase_if(tracked, [](const Tracked& entry) {
            auto state = entry.state.lock();
            if (state && state->active && !g_source_is_destroyed(entry.source)) return false;
            g_source_destroy(entry.source);
            g_source_unref(entry.source);
            return true;
        });
    }

    void destroyAll() {
        for (const auto& entry : tracked) {
            g_source_destroy(entry.source);
            g_source_unref(entry.source);
        }
        tracked.clear();
    }
};

GLibMainLoop::GLibMainLoop() : impl_(std::make_unique<Impl>()) {
    impl_->context = g_main_context_ref(g_main_context_default());
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
}

GLibMainLoop::~GLibMainLoop() {
    if (impl_->frameSource) g_source_destroy(impl_->frameSource);
    impl_->destroyAll();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

void GLibMainLoop::post(Task task) {
    // Same-priority sources are dispatched in the order they were attached.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runTaskBox, new TaskBox{std::move(task), nullptr}, deleteTaskBox);
    g_source_attach(source, impl_->context);
    g_source_unref(source);
}

LoopHandle GLibMainLoop::postAfter(double seconds, Task task) {
    auto state = std::make_shared<LoopHandle::State>();
    postAfterTracked(seconds, std::move(task), state, state);
    return LoopHandle(state);
}

// A timer whose task runs while `state` is active; the source leaves the context
// once `tracked` is cancelled or gone.
void GLibMainLoop::postAfterTracked(double seconds, Task task, std::shared_ptr<LoopHandle::State> state,
                                    const std::shared_ptr<LoopHandle::State>& tracked) {
    double milliseconds = seconds > 0 ? seconds * 1000.0 : 0;
    if (milliseconds > G_MAXUINT) milliseconds = G_MAXUINT;
    GSource* source = g_timeout_source_new(static_cast<guint>(milliseconds + 0.5));
    g_source_set_callback(source, runTaskBox, new TaskBox{std::move(task), std::move(state)}, deleteTaskBox);
    g_source_attach(source, impl_->context);
    impl_->track(source, tracked);
    g_source_unref(source);
}

// Below the default priority of descriptors, timers and posted work (GTK draws at
// the same level). GLib dispatches every ready source of the top priority in one
// pass, so frame work is one queue drained one task a pass: between two tasks the
// loop polls again, and input that came in meanwhile goes first.
constexpr int kFramePriority = G_PRIORITY_HIGH_IDLE + 20;

gboolean GLibMainLoop::runFrameTask(gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->frames.empty()) {
        impl->frameSource = nullptr;
        return G_SOURCE_REMOVE;
    }
    TaskBox box = std::move(impl->frames.front());
    impl->frames.pop_front();
    runTaskBox(&box);
    if (!impl->frames.empty()) return G_SOURCE_CONTINUE;
    impl->frameSource = nullptr;
    return G_SOURCE_REMOVE;
}

void GLibMainLoop::queueFrame(Task task, std::shared_ptr<LoopHandle::State> state) {
    impl_->frames.push_back(TaskBox{std::move(task), std::move(state)});
    if (impl_->frameSource) return;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, kFramePriority);
    g_source_set_callback(source, runFrameTask, impl_.get(), nullptr);
    g_source_attach(source, impl_->context);
    impl_->frameSource = source;
    g_source_unref(source);
}

void GLibMainLoop::postFrame(Task task) { queueFrame(std::move(task), nullptr); }

LoopHandle GLibMainLoop::postFrameAfter(double seconds, Task task) {
    // The timer only queues the task, which is then frame work like any other.
    auto state = std::make_shared<LoopHandle::State>();
    postAfterTracked(
        seconds,
        [this, state, task = std::move(task)]() mutable {
            if (state->active) queueFrame(std::move(task), state);
        },
        std::make_shared<LoopHandle::State>(), state);
    return LoopHandle(state);
}

LoopHandle GLibMainLoop::watchFd(int fd, unsigned events, std::function<void(unsigned events)> handler) {
    auto state = std::make_shared<LoopHandle::State>();
    int conditions = G_IO_HUP | G_IO_ERR;
    if (events & FdReadable) conditions |= G_IO_IN;
    if (events & FdWritable) conditions |= G_IO_OUT;
    GSource* source = g_unix_fd_source_new(fd, static_cast<GIOCondition>(conditions));
    g_source_set_callback(source, G_SOURCE_FUNC(runWatchBox), new WatchBox{std::move(handler), events, state},
                          deleteWatchBox);
    // GLib takes a non-recursive source's descriptor out of the poll set while it
    // dispatches and puts it back after, and each of those wakes the loop: a write
    // and a read of its wake-up descriptor and one more pass, for every message a
    // socket brings. Nothing iterates this loop from inside a handler.
    g_source_set_can_recurse(source, TRUE);
    g_source_attach(source, impl_->context);
    impl_->track(source, state);
    g_source_unref(source);
    return LoopHandle(state);
}

double GLibMainLoop::now() const { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

void GLibMainLoop::run() { g_main_loop_run(impl_->loop); }

void GLibMainLoop::quit() { g_main_loop_quit(impl_->loop); }

void GLibMainLoop::quitOnTerminationSignals() {
    for (int signal : {SIGTERM, SIGINT}) {
        GSource* source = g_unix_signal_source_new(signal);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_CONTINUE;
            },
            impl_->loop, nullptr);
        g_source_attach(source, impl_->context);
        g_source_unref(source);
    }
}

void GLibMainLoop::runReady() {
    for (int round = 0; round < 1000 && g_main_context_iteration(impl_->context, FALSE); ++round) {
    }
}

}  // namespace sivo
