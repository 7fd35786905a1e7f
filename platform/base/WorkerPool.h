#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/MainLoop.h"

namespace sivo {

// A few threads for blocking work that must stay off the main thread: gateway
// calls, file writing, transcoding. Work reports back by posting to the main loop
// (AsyncCompletion.h); nothing it starts is detached.
//
// The pool stops in order: it takes no new work, drops the work that has not
// started (its `dropped` handler runs in its place, so a caller still hears once),
// cancels the token that running work was given and joins every thread. Work
// posted after that is dropped at once. Threads start as work arrives, up to the
// pool's size, and then stay until the pool stops.
class WorkerPool {
public:
    // Runs on one of the pool's threads; `stopping` is cancelled when the pool stops.
    using Work = std::function<void(const CancellationToken& stopping)>;
    // Runs instead of work that the pool dropped, on the thread that stopped the
    // pool or posted to a stopped one.
    using Dropped = std::function<void()>;

    // The process's pools, one per kind of work, so a long transcoding never
    // holds up a gateway call.
    enum class Purpose {
        network,  // gateway calls and uploads
        files,    // file writing
        media,    // transcoding
    };

    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();  // stop()
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Work starts in posting order, as threads come free. Safe from any thread.
    void post(Work work, Dropped dropped = {});

    // Stops the pool as described above and returns once its threads have ended.
    // Idempotent; never from one of the pool's own threads.
    void stop();
    bool isStopped() const;

    // Threads started so far.
    std::size_t threadCount() const;

    // The process's pool for `purpose`, made on first use (stopped already when
    // the shared pools have been stopped).
    static WorkerPool& shared(Purpose purpose);
    // Stops every shared pool: first all of them take no new work, drop what
    // waits and tell running work to end; then their threads are joined. Programs
    // call it when their main loop has returned; otherwise it runs at exit.
    static void stopShared();
    // Stops several pools side by side: all of them first take no new work and
    // drop what waits, then their threads are joined.
    static void stopTogether(const std::vector<WorkerPool*>& pools);

private:
    struct Job {
        Work work;
        Dropped dropped;
    };

    // The first half of stopping: returns the work that will never run.
    std::deque<Job> beginStop();
    void join();
    void runThread();

    const std::size_t maxThreads_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    CancellationSource stop_;
};

}  // namespace sivo
