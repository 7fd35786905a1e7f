#include "platform/base/WorkerPool.h"

#include <array>
#include <memory>

namespace sivo {

namespace {

constexpr std::size_t kPurposes = 3;

// Small on purpose. The network pool has room for a meeting's uploads and job
// polling beside a voice input's recognition, finalising and learning call.
std::size_t threadsFor(WorkerPool::Purpose purpose) {
    switch (purpose) {
        case WorkerPool::Purpose::network: return 6;
        case WorkerPool::Purpose::files: return 2;
        case WorkerPool::Purpose::media: return 2;
    }
    return 1;
}

// The shared pools; at exit their owner's destructor stops them.
class SharedPools {
public:
    ~SharedPools() { stopAll(); }

    WorkerPool& get(WorkerPool::Purpose purpose) {
        std::lock_guard guard(lock_);
        auto& pool = pools_[static_cast<std::size_t>(purpose)];
        if (!pool) {
            pool = std::make_unique<WorkerPool>(threadsFor(purpose));
            if (stopped_) pool->stop();  // made after the end: takes no work
        }
        return *pool;
    }

    void stopAll() {
        std::vector<WorkerPool*> pools;
        {
            std::lock_guard guard(lock_);
            stopped_ = true;
            for (auto& pool : pools_)
                if (pool) pools.push_back(pool.get());
        }
        WorkerPool::stopTogether(pools);
    }

private:
    std::mutex lock_;
    std::array<std::unique_ptr<WorkerPool>, kPurposes> pools_;
    bool stopped_ = false;
};

SharedPools& sharedPools() {
    static SharedPools pools;
    return pools;
}

}  // namespace

WorkerPool::WorkerPool(std::size_t threads) : maxThreads_(threads > 0 ? threads : 1) {}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::post(Work work, Dropped dropped) {
    {
        std::lock_guard guard(lock_);
        if (!stopping_) {
            queue_.push_back(Job{std::move(work), std::move(dropped)});
            if (queue_.size() > idle_ && threads_.size() < maxThreads_) threads_.emplace_back([this] { runThread(); });
            wake_.notify_one();
            return;
        }
    }
    if (dropped) dropped();
}

void WorkerPool::runThread() {
    const CancellationToken stopping = stop_.token();
    std::unique_lock guard(lock_);
    for (;;) {
        while (queue_.empty() && !stopping_) {
            ++idle_;
            wake_.wait(guard);
            --idle_;
        }
        if (stopping_) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        job.work(stopping);
        job = {};  // let go of what the work holds before waiting again
        guard.lock();
    }
}

std::deque<WorkerPool::Job> WorkerPool::beginStop() {
    std::deque<Job> pending;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        pending.swap(queue_);
    }
    stop_.cancel();
    wake_.notify_all();
    return pending;
}

void WorkerPool::join() {
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(lock_);
        threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
}

void WorkerPool::stop() { stopTogether({this}); }

void WorkerPool::stopTogether(const std::vector<WorkerPool*>& pools) {
    for (WorkerPool* pool : pools) {
        for (auto& job : pool->beginStop())
            if (job.dropped) job.dropped();
    }
    for (WorkerPool* pool : pools) pool->join();
}

bool WorkerPool::isStopped() const {
    std::lock_guard guard(lock_);
    return stopping_;
}

std::size_t WorkerPool::threadCount() const {
    std::lock_guard guard(lock_);
    return threads_.size();
}

WorkerPool& WorkerPool::shared(Purpose purpose) { return sharedPools().get(purpose); }

void WorkerPool::stopShared() { sharedPools().stopAll(); }

}  // namespace sivo
