#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace morvellan {

// A fixed set of worker threads that run queued tasks in the order queued. Tasks still
// queued when the pool is destroyed are dropped; running ones are waited for.
class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> task);
    int size() const { return static_cast<int>(threads_.size()); }

    // One thread per CPU that the process may use (its affinity and CPU quota; at least one).
    static int DefaultThreadCount();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace morvellan
