#include "convert/Sandbox.h"

#include <seccomp.h>
#include <sys/prctl.h>

#include <cstring>
#include <memory>

namespace morvellan {

namespace {

struct FilterDeleter {
    void operator()(void* filter) const { seccomp_release(static_cast<scmp_filter_ctx>(filter)); }
};

// What decoding, scaling, encoding and the frames to and from the job need, and no more.
// Reading and writing go only to descriptors the worker holds: its socket to the job, and the
// one source file the job hands it with each picture; it can make no new ones (no open,
// socket, pipe, dup, accept). Memory: the allocator's calls. Signals only as
// far as abort() needs them to end the process. Reading facts about the machine is harmless.
constexpr int AllowedCalls[] = {
    SCMP_SYS(read),          SCMP_SYS(write),        SCMP_SYS(readv),
    SCMP_SYS(pread64),       SCMP_SYS(recvmsg), // the source file comes as a descriptor
    SCMP_SYS(writev),        SCMP_SYS(close),        SCMP_SYS(lseek),
    SCMP_SYS(fstat),         SCMP_SYS(newfstatat),   SCMP_SYS(mmap),
    SCMP_SYS(munmap),        SCMP_SYS(mremap),       SCMP_SYS(mprotect),
    SCMP_SYS(brk),           SCMP_SYS(madvise),      SCMP_SYS(futex),
    SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(getrandom),
    SCMP_SYS(getpid),        SCMP_SYS(gettid),       SCMP_SYS(sched_yield),
    SCMP_SYS(rt_sigreturn),  SCMP_SYS(rt_sigprocmask), SCMP_SYS(tgkill),
    SCMP_SYS(exit),          SCMP_SYS(exit_group),   SCMP_SYS(restart_syscall),
    SCMP_SYS(sysinfo), // the TIFF decoder asks how much memory the machine has
    // The toolkit converts and scales large pictures on threads of its own. A new thread (or
    // process) is bound by this same filter: it can open nothing either.
    SCMP_SYS(clone),         SCMP_SYS(clone3),       SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),          SCMP_SYS(rt_sigaction), SCMP_SYS(sched_getaffinity),
    SCMP_SYS(getrlimit),     SCMP_SYS(prlimit64),    SCMP_SYS(eventfd2),
};

} // namespace

bool EnterSandbox(std::string& error)
{
    std::unique_ptr<void, FilterDeleter> filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
    if (!filter) {
        error = "the system call filter could not be made";
        return false;
    }
    auto* context = static_cast<scmp_filter_ctx>(filter.get());
    int rc = seccomp_attr_set(context, SCMP_FLTATR_CTL_TSYNC, 1);
    for (int call : AllowedCalls) {
        if (rc != 0)
            break;
        rc = seccomp_rule_add(context, SCMP_ACT_ALLOW, call, 0);
    }
    // Threads name themselves; no other prctl is needed.
    if (rc == 0)
        rc = seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME));
    if (rc == 0)
        rc = seccomp_load(context); // sets no_new_privs itself
    if (rc != 0) {
        error = std::string("the system call filter could not be installed: ") + std::strerror(-rc);
        return false;
    }
    return true;
}

} // namespace morvellan
