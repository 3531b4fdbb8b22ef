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
    // Pictures: the sources, as the neighbouring entries of one source share a decode.
    std::size_t pictures = 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].picture && (i == 0 || entries[i].source != entries[i - 1].source))
            ++pictures;
    if (pictures > 0 && static_cast<std::size_t>(threads) >= 2 * pictures)
        threadsPerPicture_ = 2;
}

Preparer::~Preparer()
{
    for (Slot& slot : slots_)
        if (slot.group)
            *slot.group->abandoned = true;
    pool_.reset(); // waits for the pictures being worked on
}

bool Preparer::worthPreparing(std::size_t index) const
{
    const JobEntry& entry = entries_[index];
    return entry.picture && !entry.upToDate && (overwrite_ || !FileExists(entry.destination));
}

std::vector<std::size_t> Preparer::groupFrom(std::size_t index, bool withIndex) const
{
    std::vector<std::size_t> members;
    if (withIndex)
        members.push_back(index);
    for (std::size_t other = withIndex ? index + 1 : index;
         other < entries_.size() && entries_[other].source == entries_[index].source; ++other)
        if (!slots_[other].group && worthPreparing(other))
            members.push_back(other);
    return members;
}

PictureRequest Preparer::groupRequest(const std::vector<std::size_t>& members) const
{
    PictureRequest request = makeRequest_(members.front());
    request.threads = threadsPerPicture_;
    for (std::size_t k = 1; k < members.size(); ++k) {
        const PictureRequest other = makeRequest_(members[k]);
        request.moreCopies.push_back(CopyLimit{other.maxWidth, other.maxHeight});
    }
    return request;
}

std::shared_ptr<Preparer::Group> Preparer::makeGroup(const std::vector<std::size_t>& members)
{
    auto group = std::make_shared<Group>();
    group->waiting = members.size();
    for (std::size_t k = 0; k < members.size(); ++k)
        slots_[members[k]] = Slot{group, k};
    return group;
}

PreparedPicture Preparer::copyOf(Slot& slot)
{
    Group& group = *slot.group;
    if (!group.result) {
        group.result = group.future.get();
        if (group.inFlight) {
            group.inFlight = false;
            --inFlight_;
        }
    }
    PreparedPicture& picture = *group.result;
    PreparedPicture copy;
    if (slot.copy == 0 && (group.waiting == 1 || picture.moreCopies.empty())) {
        copy = group.waiting == 1 ? std::move(picture) : picture;
        copy.moreCopies.clear();
    } else if (slot.copy == 0) {
        // The further copies stay for their entries.
        std::vector<PreparedPicture> further = std::move(picture.moreCopies);
        copy = std::move(picture);
        picture = PreparedPicture{};
        picture.sourceTime = copy.sourceTime;
        picture.moreCopies = std::move(further);
    } else if (slot.copy <= picture.moreCopies.size()) {
        copy = std::move(picture.moreCopies[slot.copy - 1]);
        copy.sourceTime = picture.sourceTime;
    } else {
        // The picture went no further than its decode: every copy shares its outcome (the
        // time it took is the first copy's).
        copy = picture;
        copy.moreCopies.clear();
        copy.bytes.clear();
        copy.prepareMicroseconds = 0;
        if (copy.status == PrepareStatus::Ready)
            copy = WithStatus(std::move(copy), PrepareStatus::NotEncoded, "the decoder made no copy of this size");
    }
    --group.waiting;
    slot = Slot{};
    return copy;
}

PreparedPicture Preparer::take(std::size_t index)
{
    fill(index);
    Slot& slot = slots_[index];
    if (!slot.group) {
        // Not prepared ahead (one thread, or the guess was wrong): this entry's picture now,
        // with the copies of its source still to come.
        const std::vector<std::size_t> members = groupFrom(index, true);
        const PictureRequest request = groupRequest(members);
        std::shared_ptr<Group> group = makeGroup(members);
        group->result = PrepareEntry(workers_, request);
    }
    PreparedPicture picture = copyOf(slot);
    fill(index + 1);
    return picture;
}

void Preparer::drop(std::size_t index)
{
    Slot& slot = slots_[index];
    if (slot.group) {
        Group& group = *slot.group;
        if (--group.waiting == 0 && !group.result) {
            *group.abandoned = true;
            if (group.inFlight) {
                group.inFlight = false;
                --inFlight_;
            }
        }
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
        if (slots_[index].group || !worthPreparing(index))
            continue;
        const std::vector<std::size_t> members = groupFrom(index, true);
        std::shared_ptr<Group> group = makeGroup(members);
        auto task = std::make_shared<std::packaged_task<PreparedPicture()>>(
            [request = groupRequest(members), abandoned = group->abandoned, &workers = workers_] {
                if (*abandoned)
                    return PreparedPicture{};
                return PrepareEntry(workers, request);
            });
        group->future = task->get_future();
        group->inFlight = true;
        ++inFlight_;
        pool_->submit([task] { (*task)(); });
    }
}

} // namespace morvellan
