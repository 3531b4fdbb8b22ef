#pragma once

#include "convert/CommitPicture.h"
#include "convert/PreparedPicture.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace morvellan {

class ThreadPool;
class WorkerSet;

// Prepares the pictures of a job's list ahead of the commit on threads that each drive one
// picture worker process, at most two per thread at a time, and hands them out in list order.
// The job reads each source (a worker opens no files) and stamps the result with the
// source's time.
class Preparer {
public:
    // The request for one entry of the list.
    using RequestFor = std::function<PictureRequest(const JobEntry& entry)>;

    // threads: 1 prepares every picture on the job's own thread when its turn comes.
    Preparer(const std::vector<JobEntry>& entries, RequestFor requestFor, bool overwrite,
             const std::atomic<bool>& cancel, int threads, WorkerSet& workers);
    // Pictures still being prepared are finished and dropped.
    ~Preparer();
    Preparer(const Preparer&) = delete;
    Preparer& operator=(const Preparer&) = delete;

    // The prepared picture of entry index; made now when it was not prepared ahead.
    PreparedPicture take(std::size_t index);
    // Entry index will not be committed; its work is dropped.
    void drop(std::size_t index);

private:
    struct Slot {
        std::future<PreparedPicture> result;
        std::shared_ptr<std::atomic<bool>> abandoned;
    };

    void fill(std::size_t from);

    const std::vector<JobEntry>& entries_;
    RequestFor requestFor_;
    bool overwrite_;
    const std::atomic<bool>& cancel_;
    WorkerSet& workers_;
    std::vector<Slot> slots_;
    std::unique_ptr<ThreadPool> pool_;
    std::size_t window_ = 0;
    std::size_t inFlight_ = 0;
    std::size_t next_ = 0;
    std::set<std::string> claimed_;
};

} // namespace morvellan
