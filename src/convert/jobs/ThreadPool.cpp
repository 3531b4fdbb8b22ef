/*
 * Worker threads share one queue under mutex_: submit adds a task and wakes one thread, and the
 * destructor empties the queue, wakes them all and joins them.
 */
#include "convert/jobs/ThreadPool.h"

#include "platform/MachineResources.h"

#include <algorithm>

namespace morvellan {

ThreadPool::ThreadPool(int threads)
{
    threads_.reserve(static_cast<std::size_t>(std::max(threads, 1)));
    for (int i = 0; i < std::max(threads, 1); ++i)
        threads_.emplace_back([this] { run(); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

// The task must not throw: an exception leaving a thread's function ends the process.
void ThreadPool::submit(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

int ThreadPool::DefaultThreadCount()
{
    return MachineResources::UsableCpuCount();
}

void ThreadPool::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Past the wait, an empty queue can only mean stopping_.
            if (queue_.empty())
                return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run without the lock, so other threads can take tasks meanwhile.
        task();
    }
}

} // namespace morvellan
