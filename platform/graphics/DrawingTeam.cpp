#include "platform/graphics/DrawingTeam.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace sivo {

namespace {

std::size_t processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::size_t(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

class Team {
public:
    explicit Team(std::size_t helpers) : helpers_(helpers) {}
    ~Team() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

    std::size_t helpers() const { return helpers_; }

    void run(std::size_t count, const std::function<void(std::size_t)>& work) {
        std::unique_lock running(running_, std::try_to_lock);
        if (!running || helpers_ == 0 || count < 2) {
            for (std::size_t i = 0; i < count; ++i) work(i);
            return;
        }
        std::atomic<std::size_t> next{0};
        const std::function<void()> body = [&] {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
        };
        {
            std::lock_guard lock(mutex_);
            while (threads_.size() < helpers_) threads_.emplace_back([this] { serve(); });
            job_ = &body;
            ++generation_;
        }
        wake_.notify_all();
        body();
        // No helper starts on the job after this; those on it finish what they took.
        std::unique_lock lock(mutex_);
        job_ = nullptr;
        done_.wait(lock, [&] { return inside_ == 0; });
    }

private:
    void serve() {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            const std::function<void()>* job = job_;
            if (!job) continue;
            ++inside_;
            lock.unlock();
            (*job)();
            lock.lock();
            if (--inside_ == 0) done_.notify_all();
        }
    }

    const std::size_t helpers_;
    std::mutex running_;  // one job at a time
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void()>* job_ = nullptr;
    std::uint64_t generation_ = 0;
    std::size_t inside_ = 0;
    bool stop_ = false;
};

Team& team() {
    static Team shared(std::min<std::size_t>(processors() - 1, 3));
    return shared;
}

}  // namespace

void drawTogether(std::size_t count, const std::function<void(std::size_t)>& work) { team().run(count, work); }

std::size_t drawingHelpers() { return team().helpers(); }

}  // namespace sivo
