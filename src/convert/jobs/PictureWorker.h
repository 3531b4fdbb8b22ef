#pragma once

#include "convert/jobs/MemoryBudget.h"
#include "convert/vocabulary/PictureRequest.h"
#include "convert/vocabulary/WorkerProtocol.h"
#include "convert/vocabulary/WorkerSettings.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace morvellan {

// The worker program "morvellan-worker" beside the running program or, in an installed tree,
// in its helper folder (HelperProgram); or the one that MORVELLAN_WORKER names.
std::string DefaultWorkerProgram();

// One picture worker process, seen from the job. Decoders are hostile: a crafted file can
// crash the picture library or take it over. So every picture is decoded in a separate
// process (a small program of its own, not a copy of the window program: it starts fast,
// inherits no windows or open files, and holds only the libraries decoding needs) that
// has shut itself off in a sandbox. The job hands it the source's bytes over a socket and
// gets the finished copy back; a crash, a hang or an exhausted memory cap ends only that
// process, and costs only the picture it was working on. The process is started at the
// first picture and replaced after it stopped. Not thread-safe: one user at a time.
class PictureWorker {
public:
    // With cancel, a picture that is still being prepared 2 s after the flag was set is
    // abandoned (Abandoned) and its process ended, so that a cancel never waits for a slow
    // or hanging decoder; a picture that is done by then is handed over as usual.
    PictureWorker(WorkerSettings settings, WorkerHello hello, const std::atomic<bool>* cancel = nullptr);
    ~PictureWorker();
    PictureWorker(const PictureWorker&) = delete;
    PictureWorker& operator=(const PictureWorker&) = delete;

    // The picture prepared by the worker from the source file open at sourceFd (read-only,
    // fileSize bytes when the job looked; the caller keeps and closes it); DecoderStopped with
    // how it stopped when the worker crashed, ran out of time or could not be started. Never
    // throws.
    PreparedPicture prepare(const PictureRequest& request, int sourceFd, std::uint64_t fileSize);
    // The same for bytes in memory (handed over as a memory file).
    PreparedPicture prepare(const PictureRequest& request, const std::string& bytes);

    pid_t pid() const { return pid_; }

private:
    bool start(std::string& error);
    // Ends the process at once (it hangs, or a picture failed on it) and reaps it.
    void kill();
    // The process ended by itself: reaps it and tells how it ended.
    std::string reap();

    WorkerSettings settings_;
    WorkerHello hello_;
    const std::atomic<bool>* cancel_;
    pid_t pid_ = -1;
    int socket_ = -1;
};

// The workers of one job, shared by the threads that prepare pictures: each picture takes
// a free worker (started when none is free and fewer than limit run, else waited for) and
// gives it back. More threads than workers let a thread read the next source file while
// every worker decodes. With a memory budget (bytes > 0), a picture is handed to a worker
// only when the share its header declares fits the budget beside the pictures in flight; one
// that can never fit is refused (SourceTooLarge) without being decoded.
class WorkerSet {
public:
    WorkerSet(WorkerSettings settings, WorkerHello hello, const std::atomic<bool>* cancel = nullptr,
              int limit = 1, std::int64_t budgetBytes = 0);
    PreparedPicture prepare(const PictureRequest& request, int sourceFd, std::uint64_t fileSize);

private:
    PreparedPicture prepareAdmitted(const PictureRequest& request, int sourceFd, std::uint64_t fileSize);

    WorkerSettings settings_;
    WorkerHello hello_;
    const std::atomic<bool>* cancel_;
    int limit_;
    MemoryBudget budget_;
    int started_ = 0;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<PictureWorker>> free_;
};

} // namespace morvellan
