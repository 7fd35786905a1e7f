#include "platform/base/SerialQueue.h"

#include <pthread.h>

namespace sivo {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
        run();
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const Task& task) {
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        task();
        std::lock_guard<std::mutex> guard(doneLock);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock<std::mutex> guard(doneLock);
    doneSignal.wait(guard, [&] { return done; });
}

void SerialQueue::run() {
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, and everything ran
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace sivo
