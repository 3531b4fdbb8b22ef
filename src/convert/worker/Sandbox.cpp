#include "convert/worker/Sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace morvellan {

namespace {

struct FilterDeleter {
    void operator()(void* filter) const { seccomp_release(static_cast<scmp_filter_ctx>(filter)); }
};

// What decoding, scaling, encoding and the frames to and from the job need, without looking
// at the arguments. Reading and writing go only to descriptors the worker holds: its socket
// to the job, and the one source file the job hands it with each picture; it can make no new
// ones (no socket, pipe, dup, accept). Memory: the allocator's calls. Reading facts about the
// machine is harmless.
constexpr int AllowedCalls[] = {
    SCMP_SYS(read),          SCMP_SYS(write),        SCMP_SYS(readv),
    SCMP_SYS(pread64),       SCMP_SYS(recvmsg), // the source file comes as a descriptor
    SCMP_SYS(writev),        SCMP_SYS(close),        SCMP_SYS(lseek),
    SCMP_SYS(fstat),         SCMP_SYS(mmap),
    SCMP_SYS(munmap),        SCMP_SYS(mremap),       SCMP_SYS(mprotect),
    SCMP_SYS(brk),           SCMP_SYS(madvise),      SCMP_SYS(futex),
    SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(getrandom),
    SCMP_SYS(getpid),        SCMP_SYS(gettid),       SCMP_SYS(sched_yield),
    SCMP_SYS(rt_sigreturn),  SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(exit),          SCMP_SYS(exit_group),   SCMP_SYS(restart_syscall),
    SCMP_SYS(sysinfo), // the TIFF decoder asks how much memory the machine has
    // What a new thread of the toolkit's pools and of our progressive decoder sets up.
    SCMP_SYS(set_robust_list), SCMP_SYS(rseq),       SCMP_SYS(rt_sigaction),
    SCMP_SYS(sched_getaffinity), // how many CPUs: the toolkit sizes its thread pool by it
    SCMP_SYS(getrlimit),     SCMP_SYS(eventfd2),
};

// Calls that open or name a file. They fail with EACCES instead of ending the process:
// library code that probes a file (the C library counts the CPUs by reading /sys when its
// allocator makes another arena, the locale and time zone code looks for its files) then
// goes on without it, and the worker still opens nothing.
constexpr int RefusedFileCalls[] = {
    SCMP_SYS(open),      SCMP_SYS(openat),     SCMP_SYS(openat2),    SCMP_SYS(creat),
    SCMP_SYS(stat),      SCMP_SYS(lstat),      SCMP_SYS(statx),      SCMP_SYS(statfs),
    SCMP_SYS(access),    SCMP_SYS(faccessat),  SCMP_SYS(faccessat2), SCMP_SYS(readlink),
    SCMP_SYS(readlinkat), SCMP_SYS(mkdir),     SCMP_SYS(mkdirat),    SCMP_SYS(unlink),
    SCMP_SYS(unlinkat),  SCMP_SYS(rename),     SCMP_SYS(renameat),   SCMP_SYS(renameat2),
    SCMP_SYS(chdir),     SCMP_SYS(chmod),      SCMP_SYS(fchmodat),   SCMP_SYS(truncate),
};

// A process id as the kernel compares it: the low 32 bits of the argument (an int).
std::uint32_t AsArgument(int value)
{
    return static_cast<std::uint32_t>(value);
}

} // namespace

bool EnterSandbox(std::string& error)
{
    // Anything not allowed or refused below ends the process: kill, fork, exec, socket,
    // ptrace and every call we have not thought of.
    std::unique_ptr<void, FilterDeleter> filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
    if (!filter) {
        error = "the system call filter could not be made";
        return false;
    }
    auto* context = static_cast<scmp_filter_ctx>(filter.get());
    const std::uint32_t self = AsArgument(::getpid());
    int rc = seccomp_attr_set(context, SCMP_FLTATR_CTL_TSYNC, 1);
    const auto add = [&](std::uint32_t action, int call, auto... conditions) {
        if (rc == 0)
            rc = seccomp_rule_add(context, action, call, sizeof...(conditions), conditions...);
    };
    for (int call : AllowedCalls)
        add(SCMP_ACT_ALLOW, call);
    for (int call : RefusedFileCalls)
        add(SCMP_ACT_ERRNO(EACCES), call);

    // fstat is newfstatat(fd, "", AT_EMPTY_PATH) in the C library. Given a held descriptor,
    // which is never a folder here, a path other than "" cannot name a file (ENOTDIR); the
    // path forms (from the working folder, or without AT_EMPTY_PATH) are refused.
    add(SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), SCMP_A0_32(SCMP_CMP_NE, AsArgument(AT_FDCWD)),
        SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
    add(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(newfstatat), SCMP_A0_32(SCMP_CMP_EQ, AsArgument(AT_FDCWD)));
    add(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(newfstatat), SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, 0));

    // Threads, but no process: a clone without CLONE_THREAD (a fork) ends the worker. clone3
    // passes its flags in memory, which the filter cannot read: it answers "not there", and
    // the C library starts its threads with clone instead.
    add(SCMP_ACT_ALLOW, SCMP_SYS(clone), SCMP_A0_64(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
    add(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3));
    // Signals only to the worker's own threads (abort() and the thread library); no other
    // process can be reached.
    add(SCMP_ACT_ALLOW, SCMP_SYS(tgkill), SCMP_A0_32(SCMP_CMP_EQ, self));
    // The worker's own resource limits may be read (getrlimit is prlimit64 on pid 0 without a
    // new limit), never changed: the memory cap stays, even for a worker run as root.
    add(SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), SCMP_A0_32(SCMP_CMP_EQ, 0), SCMP_A2_64(SCMP_CMP_EQ, 0));
    // Threads name themselves; no other prctl is needed.
    add(SCMP_ACT_ALLOW, SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME));
    if (rc == 0)
        rc = seccomp_load(context); // sets no_new_privs itself
    if (rc != 0) {
        error = std::string("the system call filter could not be installed: ") + std::strerror(-rc);
        return false;
    }
    return true;
}

} // namespace morvellan
