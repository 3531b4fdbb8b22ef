#pragma once

#include "convert/jobs/CommitPicture.h"
#include "convert/vocabulary/PictureRequest.h"
#include "convert/vocabulary/JobOptions.h"
#include "convert/vocabulary/PictureExtensions.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace morvellan {

class ThreadPool;
class WorkerSet;

// Reads the source (here: the job's process reads, the worker opens no files) and has a
// worker prepare it; the prepared picture carries the source's modification time.
PreparedPicture PrepareEntry(WorkerSet& workers, const PictureRequest& request);

// The options with what this machine gives filled in where they leave it open: one worker
// thread per CPU the process may use, the memory budget from the available memory, and the
// workers' memory cap at most the budget.
ResizeJobOptions WithMachineResources(ResizeJobOptions options);

// The pixel limit that a worker can honour: a decoded picture, its 24-bit copy and its scaled
// copy must fit the worker's memory cap together.
std::int64_t EffectivePixelLimit(const ResizeJobOptions& options);

// Prepares the pictures of a job's list ahead of its commit on threads that each drive one
// picture worker process, at most two per thread at a time, and hands them out in list order.
// Which picture an entry asks for is the job's matter: makeRequest gives the request of an
// entry index. Entries that are no picture, that are up to date, and without overwrite those
// whose copy exists, are not prepared ahead. With one thread (or none) every picture is
// prepared when it is taken.
// Neighbouring entries of the same source are copies of one picture at other sizes (several
// sizes in one pass): the picture is decoded once for all of them that are converted, one
// request with their limits (PictureRequest::moreCopies), and each entry takes its own copy.
// A job of fewer pictures than half its threads gives each picture two of them (its worker
// decodes on one while it scales and encodes on the other), so the CPUs it may use are not
// left idle and never more are used.
class Preparer {
public:
    using MakeRequest = std::function<PictureRequest(std::size_t index)>;

    Preparer(const std::vector<JobEntry>& entries, MakeRequest makeRequest, bool overwrite,
             const std::atomic<bool>& cancel, int threads, WorkerSet& workers);
    ~Preparer(); // pictures still being prepared are finished and dropped
    Preparer(const Preparer&) = delete;
    Preparer& operator=(const Preparer&) = delete;

    // The prepared picture of entry index; made now when it was not prepared ahead.
    PreparedPicture take(std::size_t index);

    // Entry index will not be committed; its work is dropped.
    void drop(std::size_t index);

private:
    // The preparation of one picture for the entries that take a copy of it.
    struct Group {
        std::future<PreparedPicture> future;
        std::optional<PreparedPicture> result; // once the future was read, or made at once
        std::shared_ptr<std::atomic<bool>> abandoned = std::make_shared<std::atomic<bool>>(false);
        std::size_t waiting = 0; // entries that have not taken or dropped their copy
        bool inFlight = false;   // counted in the window until its result is read
    };
    struct Slot {
        std::shared_ptr<Group> group;
        std::size_t copy = 0; // which of the group's copies: 0 its request's own, k its k-th further one
    };

    void fill(std::size_t from);
    // The entries from index on of index's source that are prepared with it: index itself, then
    // those that the commit will probably convert and that have no preparation yet.
    std::vector<std::size_t> groupFrom(std::size_t index, bool withIndex) const;
    // The request for the entries of members, the first one's with the others' limits.
    PictureRequest groupRequest(const std::vector<std::size_t>& members) const;
    std::shared_ptr<Group> makeGroup(const std::vector<std::size_t>& members);
    bool worthPreparing(std::size_t index) const;
    // The copy of slot's entry out of its group's result.
    PreparedPicture copyOf(Slot& slot);

    const std::vector<JobEntry>& entries_;
    MakeRequest makeRequest_;
    bool overwrite_;
    const std::atomic<bool>& cancel_;
    WorkerSet& workers_;
    std::vector<Slot> slots_;
    std::unique_ptr<ThreadPool> pool_;
    std::size_t window_ = 0;
    std::size_t inFlight_ = 0;
    std::size_t next_ = 0;
    int threadsPerPicture_ = 1;
};

} // namespace morvellan
