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
#include <thread>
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
class WorkerLauncher;

class PictureWorker {
public:
    // With cancel, a picture that is still being prepared 2 s after the flag was set is
    // abandoned (Abandoned) and its process ended, so that a cancel never waits for a slow
    // or hanging decoder; a picture that is done by then is handed over as usual. With a
    // launcher, the process is a copy that the launcher makes (one it starts itself when the
    // launcher cannot).
    PictureWorker(WorkerSettings settings, WorkerHello hello, const std::atomic<bool>* cancel = nullptr,
                  WorkerLauncher* launcher = nullptr);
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
    friend class WorkerLauncher;
    enum class Role { Worker, Launcher };

    bool start(std::string& error);
    // Starts the program (as the launcher in that role), then says hello and waits for ready.
    bool spawn(Role role, std::string& error);
    // Says hello unless the process has had it, then waits for its ready; false (and the
    // process ended) when it does not come.
    bool handshake(bool sayHello, std::string& error);
    // In the launcher's process: a copy of it as a new worker, its id and the job's end of
    // its socket. False when none came (the launcher is then ended).
    bool copy(pid_t& pid, int& socket);
    // Ends the process at once (it hangs, or a picture failed on it) and reaps it.
    void kill();
    // The process ended by itself: reaps it and tells how it ended.
    std::string reap();

    WorkerSettings settings_;
    WorkerHello hello_;
    const std::atomic<bool>* cancel_;
    WorkerLauncher* launcher_;
    pid_t pid_ = -1;
    int socket_ = -1;
};

// The job's launcher: one worker process that loads and warms up what decoding needs, and
// makes every further worker as a copy of itself, sandboxed as any worker (started alone, a
// worker costs ~35 ms of CPU: the dynamic loader and the page faults of some 70 libraries,
// and the warm-up; a copy a few). The copies are the job's own child processes. Started at
// the first copy; one that cannot be started or stops is not tried again, and the workers
// are then started one by one as before. Thread-safe.
class WorkerLauncher {
public:
    WorkerLauncher(WorkerSettings settings, WorkerHello hello, const std::atomic<bool>* cancel = nullptr);
    ~WorkerLauncher();
    WorkerLauncher(const WorkerLauncher&) = delete;
    WorkerLauncher& operator=(const WorkerLauncher&) = delete;

    // A new worker's process id and the job's end of its socket; false when there is none.
    bool copy(pid_t& pid, int& socket);

private:
    enum class State { Idle, Asked, Running, Failed, Ending };
    void keep();

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Idle;
    PictureWorker process_;
    // The launcher is started by this thread, which lives as long as the launcher: a worker
    // ends with the thread that started its parent (PR_SET_PDEATHSIG counts threads), and the
    // copies' parent is the launcher's.
    std::thread keeper_;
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
    // With more than one worker, the workers start as its copies (it outlives them).
    std::unique_ptr<WorkerLauncher> launcher_;
    int started_ = 0;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<PictureWorker>> free_;
};

} // namespace morvellan
