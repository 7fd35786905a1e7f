#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace sivo {

// A serial queue: tasks run one after another, in the order they were queued, on
// one thread that the queue owns and joins when it dies (after running every task
// queued before). For work that must stay off the main thread and in order, such
// as writing one file from chunks that arrive on capture threads.
class SerialQueue {
public:
    using Task = std::function<void()>;

    // The thread carries the label's first 15 characters as its name.
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues `task` and returns at once. Safe from any thread.
    void async(Task task);
    // Runs `task` after everything queued before it and waits for it. Must not be
    // called from a task of this queue.
    void sync(const Task& task);

    const std::string& label() const { return label_; }
    // True on the queue's own thread.
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    std::string label_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace sivo
