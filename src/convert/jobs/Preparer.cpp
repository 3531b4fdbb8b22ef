#include "convert/jobs/Preparer.h"

#include "convert/jobs/CommitPicture.h"
#include "convert/jobs/MemoryBudget.h"
#include "convert/jobs/PictureWorker.h"
#include "convert/jobs/ThreadPool.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace morvellan {

// Opens the source (the job's process opens it; the worker opens no files) and has a worker
// read and prepare it.
PreparedPicture PrepareEntry(WorkerSet& workers, const PictureRequest& request)
{
    const auto start = std::chrono::steady_clock::now();
    const SourceFile source(request.source);
    if (source.refusal()) {
        PreparedPicture refusal = *source.refusal();
        refusal.prepareMicroseconds = MicrosecondsSince(start);
        return refusal;
    }
    PreparedPicture picture = workers.prepare(request, source.fd(), source.size());
    picture.sourceTime = source.modificationTime();
    picture.prepareMicroseconds = MicrosecondsSince(start);
    return picture;
}

ResizeJobOptions WithMachineResources(ResizeJobOptions options)
{
    if (options.workerThreads <= 0)
        options.workerThreads = ThreadPool::DefaultThreadCount();
    if (options.memoryBudget <= 0)
        options.memoryBudget = MemoryBudget::DefaultBytes();
    if (options.memoryBudget > 0 &&
        (options.worker.memoryCap <= 0 || options.worker.memoryCap > options.memoryBudget))
        options.worker.memoryCap = options.memoryBudget;
    return options;
}

std::int64_t EffectivePixelLimit(const ResizeJobOptions& options)
{
    constexpr std::int64_t BytesPerPixel = 8;
    std::int64_t limit = options.maxPicturePixels;
    if (options.worker.memoryCap > 0)
        limit = std::min(limit, options.worker.memoryCap / BytesPerPixel);
    return std::max<std::int64_t>(limit, 1);
}

Preparer::Preparer(const std::vector<JobEntry>& entries, MakeRequest makeRequest, bool overwrite,
                   const std::atomic<bool>& cancel, int threads, WorkerSet& workers)
    : entries_(entries), makeRequest_(std::move(makeRequest)), overwrite_(overwrite), cancel_(cancel),
      workers_(workers), slots_(entries.size())
{
    if (threads > 1) {
        // One thread more than workers: it opens the next source while every worker decodes,
        // so that no worker waits for its next picture.
        pool_ = std::make_unique<ThreadPool>(threads + 1);
        window_ = 2 * static_cast<std::size_t>(threads);
    }
    const auto pictures = std::count_if(entries.begin(), entries.end(), [](const JobEntry& e) { return e.picture; });
    if (pictures > 0 && threads >= 2 * pictures)
        threadsPerPicture_ = 2;
}

PictureRequest Preparer::requestFor(std::size_t index) const
{
    PictureRequest request = makeRequest_(index);
    request.threads = threadsPerPicture_;
    return request;
}

Preparer::~Preparer()
{
    for (Slot& slot : slots_)
        if (slot.abandoned)
            *slot.abandoned = true;
    pool_.reset(); // waits for the pictures being worked on
}

PreparedPicture Preparer::take(std::size_t index)
{
    fill(index);
    Slot& slot = slots_[index];
    if (slot.result.valid()) {
        --inFlight_;
        PreparedPicture picture = slot.result.get();
        slot = Slot{};
        fill(index + 1);
        return picture;
    }
    return PrepareEntry(workers_, requestFor(index));
}

void Preparer::drop(std::size_t index)
{
    Slot& slot = slots_[index];
    if (slot.result.valid()) {
        *slot.abandoned = true;
        --inFlight_;
        slot = Slot{};
    }
    fill(index + 1);
}

// Dispatches the entries from `from` on that the commit will probably convert, until the
// window is full. The commit checks again; a guess that was wrong costs only time.
void Preparer::fill(std::size_t from)
{
    if (!pool_)
        return;
    next_ = std::max(next_, from);
    while (next_ < entries_.size() && inFlight_ < window_ && !cancel_.load()) {
        const std::size_t index = next_++;
        const JobEntry& entry = entries_[index];
        if (!entry.picture || (!overwrite_ && FileExists(entry.destination)))
            continue;
        auto abandoned = std::make_shared<std::atomic<bool>>(false);
        auto task = std::make_shared<std::packaged_task<PreparedPicture()>>(
            [request = requestFor(index), abandoned, &workers = workers_] {
                if (*abandoned)
                    return PreparedPicture{};
                return PrepareEntry(workers, request);
            });
        slots_[index].result = task->get_future();
        slots_[index].abandoned = abandoned;
        ++inFlight_;
        pool_->submit([task] { (*task)(); });
    }
}

} // namespace morvellan
