#include "convert/Preparer.h"

#include "convert/PictureWorker.h"
#include "convert/ThreadPool.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace morvellan {

namespace {

// The size of the largest source file that is handed to a worker.
constexpr std::uint64_t MaxSourceBytes = std::uint64_t{1} << 30;

// Reads the source (here: the job's process reads, the worker opens no files) and has a
// worker prepare it.
PreparedPicture PrepareEntry(WorkerSet& workers, const PictureRequest& request)
{
    std::string bytes;
    int error = 0;
    if (!ReadSourceFile(request.source, bytes, error, MaxSourceBytes)) {
        PreparedPicture picture;
        if (error == 0) {
            picture.status = PrepareStatus::SourceTooLarge;
            picture.reason = "the file is larger than " + std::to_string(MaxSourceBytes >> 20) + " MiB";
        } else {
            picture.status = PrepareStatus::SourceUnreadable;
            picture.reason = std::strerror(error);
        }
        return picture;
    }
    const std::optional<std::int64_t> time = FileModificationTime(request.source);
    PreparedPicture picture = workers.prepare(request, bytes);
    if (time && picture.takesSourceTime)
        picture.sourceTime = EvenSecond(*time);
    return picture;
}

} // namespace

Preparer::Preparer(const std::vector<JobEntry>& entries, RequestFor requestFor, bool overwrite,
                   const std::atomic<bool>& cancel, int threads, WorkerSet& workers)
    : entries_(entries), requestFor_(std::move(requestFor)), overwrite_(overwrite), cancel_(cancel),
      workers_(workers), slots_(entries.size())
{
    if (threads > 1) {
        pool_ = std::make_unique<ThreadPool>(threads);
        window_ = 2 * static_cast<std::size_t>(threads);
    }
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
    return PrepareEntry(workers_, requestFor_(entries_[index]));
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
        // Without overwrite, an earlier picture of the same name will most likely have made
        // the copy by the time this one commits (a.jpg, then a.png).
        if (!overwrite_ && !claimed_.insert(entry.destination).second)
            continue;
        auto abandoned = std::make_shared<std::atomic<bool>>(false);
        auto task = std::make_shared<std::packaged_task<PreparedPicture()>>(
            [request = requestFor_(entry), abandoned, &workers = workers_] {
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
